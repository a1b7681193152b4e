#pragma once

#include "cli/formats/formats.h"
#include "ports/port.h"
#include "system/system.h"

#include <memory>
#include <string>
#include <string_view>

namespace pinlamp::cli {

inline constexpr const char *kProgramName = "pinlamp-cli";

// What a command runs with: the output streams, the system, and the port
// the user named, opened on first use.
class Session {
public:
    Session(sys::System &system, bool isVirtual, ports::PortId id, Sink &out, Sink &err);
    ~Session();

    Sink &out() { return m_out; }
    Sink &err() { return m_err; }
    sys::System &system() { return m_system; }
    bool isVirtual() const { return m_virtual; }
    const ports::PortId &portId() const { return m_id; }

    // Each line on standard error, after the program's name.
    void error(std::string_view lines);
    // The one way to say that the port failed: "LPT1 (0x378) cannot be
    // read: errno 19: No such device", after the port's own notice of it.
    void portFailed(ports::Port &port, std::string_view what);

    // The port the user named, answering; null after saying why it cannot
    // be used and the fix.
    ports::Port *port();

private:
    sys::System &m_system;
    bool m_virtual;
    ports::PortId m_id;
    Sink &m_out;
    Sink &m_err;
    std::unique_ptr<ports::Port> m_port;
};

} // namespace pinlamp::cli
