#pragma once

#include "lptio/lptio.h"
#include "system/system.h"

// A system whose standard ports are reached through the port driver's
// connection (Windows, the virtual PC).
namespace pinlamp::sys {

class DriverSystem : public System {
public:
    explicit DriverSystem(Platform &platform) : m_platform(platform) {}

    ports::Opened openPort(const ports::PortId &id) override;
    std::vector<PortEntry> listPorts(std::vector<std::string> &problems) override;

protected:
    // A port that is no standard one.
    virtual ports::Opened openOtherPort(const ports::PortId &id) = 0;
    // Why the driver's connection cannot be made, when it cannot; lines
    // with the fix.
    virtual std::string connectionProblem(std::uint32_t code);

    // The clock its ports are timed by.
    virtual ports::Clock &portClock() { return ports::steadyClock(); }

    // The connection, made on first use; it tests no adapter.
    std::shared_ptr<TLptPortConnection> connection();

private:
    Platform &m_platform;
    std::shared_ptr<TLptPortConnection> m_connection;
};

} // namespace pinlamp::sys
