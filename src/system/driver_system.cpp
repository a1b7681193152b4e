/*
 * Opens and lists the standard ports through one driver connection that all of them share.
 * connection() makes it on first use, and both openPort and listPorts check that it is ready
 * before they touch a register. Derived systems supply the way to other ports, the clock and, if
 * they wish, the advice on failure.
 */
#include "system/driver_system.h"

#include "lptio/connection_port.h"
#include "ports/hex_text.h"

namespace pinlamp::sys {

std::shared_ptr<TLptPortConnection> DriverSystem::connection()
{
    // A connection that failed is kept as well, so later calls report its error and do not try
    // again.
    if (!m_connection)
        m_connection = std::make_shared<TLptPortConnection>(
            m_platform, TLptPortConnection::TAdapterTest::LeaveAlone);
    return m_connection;
}

std::string DriverSystem::connectionProblem(std::uint32_t code)
{
    return "the port driver cannot be opened (" + win32Failure(code).codeText() +
           "); install it, or put " + driver::kDriverFileName +
           " beside the program and run it as administrator";
}

ports::Opened DriverSystem::openPort(const ports::PortId &id)
{
    if (!id.standard())
        return openOtherPort(id);
    const auto made = connection();
    if (!made->Ready())
        return {nullptr, win32Failure(made->CreateError(), connectionProblem(made->CreateError()))};
    // The port shares ownership of the connection.
    auto port = std::make_unique<ConnectionPort>(made, m_platform, id);
    port->setClock(portClock());
    return {std::move(port), {}};
}

std::vector<PortEntry> DriverSystem::listPorts(std::vector<std::string> &problems)
{
    const auto made = connection();
    const bool ready = made->Ready();
    if (!ready)
        problems.push_back(connectionProblem(made->CreateError()));
    std::vector<PortEntry> entries;
    for (const ports::StandardPort &slot : ports::kStandardPorts) {
        PortEntry entry;
        entry.name = slot.name;
        entry.base = slot.base;
        ConnectionPort port(made, m_platform, ports::PortId::at(slot.base));
        // The registers are read only over a working connection; without one each slot is still
        // listed, and the cause stands once in `problems`.
        if (!ready)
            entry.problem = "no port access (see above)";
        else if (adapterAnswers(port))
            entry.usable = true;
        else
            entry.problem = "no adapter answers at " + hex(slot.base);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace pinlamp::sys
