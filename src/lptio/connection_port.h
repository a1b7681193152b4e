#pragma once

#include "lptio/lptio.h"
#include "ports/port.h"

#include <memory>

namespace pinlamp {

// A standard port reached through the port driver's connection: the
// adapter its selector names. Failures carry the last-error code.
class ConnectionPort : public ports::Port {
public:
    ConnectionPort(std::shared_ptr<TLptPortConnection> connection, Platform &platform,
                   ports::PortId id);
    // Over a connection that outlives the port.
    ConnectionPort(TLptPortConnection &connection, Platform &platform, ports::PortId id);

    bool read(ports::Register reg, std::uint8_t &value) override;
    bool write(ports::Register reg, std::uint8_t value) override;
    bool transfer(std::span<ports::Access> batch) override;
    ports::Clock &clock() const override { return *m_clock; }
    // The clock the port is timed by, when not the steady one.
    void setClock(ports::Clock &clock) { m_clock = &clock; }

private:
    bool failed();

    std::shared_ptr<TLptPortConnection> m_owner;
    TLptPortConnection *m_connection;
    Platform &m_platform;
    std::uint8_t m_selector;
    ports::Clock *m_clock = &ports::steadyClock();
};

// A Win32 last-error code as a port failure: "error 5: access denied".
ports::Failure win32Failure(std::uint32_t code, std::string line = {});

} // namespace pinlamp
