/*
 * Maps the tester window's selectors to two ports that were opened beforehand and are owned here.
 * Reads and writes look up the entry, use its port, then pass on a notice the port may have left.
 * The create error and problem speak only when neither port opened.
 */
#include "lptio/direct_connection.h"

namespace pinlamp {

DirectConnection::DirectConnection(ports::Opened lpt1, ports::Opened lpt2, Diagnostics diagnostics)
    : m_lpt1(std::move(lpt1)), m_lpt2(std::move(lpt2)), m_diagnostics(std::move(diagnostics))
{
    if (!m_diagnostics)
        return;
    for (const ports::Opened *opened : {&m_lpt1, &m_lpt2}) {
        if (!opened->port)
            m_diagnostics(opened->failure.text());
    }
}

bool DirectConnection::Ready() const { return m_lpt1.port || m_lpt2.port; }

// Other selectors, LPT_3BC among them, give null, which reads as 0 and refuses writes.
ports::Opened *DirectConnection::entry(std::uint8_t selector)
{
    return selector == LPT_378 ? &m_lpt1 : selector == LPT_278 ? &m_lpt2 : nullptr;
}

void DirectConnection::passOnNotice(ports::Port &port)
{
    // The notice is taken even without a listener; calling an empty std::function would throw.
    if (std::string notice = port.takeNotice(); !notice.empty() && m_diagnostics) [[unlikely]]
        m_diagnostics(notice);
}

std::uint8_t DirectConnection::ReadPort(std::uint8_t Selector, std::uint8_t Reg)
{
    ports::Opened *opened = entry(Selector);
    std::uint8_t value = 0;
    if (!opened || !opened->port)
        return value;
    // A failed read may have touched value, so it is set back to 0.
    if (!opened->port->read(static_cast<ports::Register>(Reg), value))
        value = 0;
    passOnNotice(*opened->port);
    return value;
}

bool DirectConnection::WritePort(std::uint8_t Selector, std::uint8_t Reg, std::uint8_t Value)
{
    ports::Opened *opened = entry(Selector);
    if (!opened || !opened->port)
        return false;
    const bool written = opened->port->write(static_cast<ports::Register>(Reg), Value);
    passOnNotice(*opened->port);
    return written;
}

std::uint32_t DirectConnection::CreateError() const
{
    if (Ready())
        return 0;
    return static_cast<std::uint32_t>(m_lpt1.failure.code ? m_lpt1.failure.code : m_lpt2.failure.code);
}

std::string DirectConnection::CreateProblem() const
{
    if (Ready())
        return {};
    std::string lines = m_lpt1.failure.text();
    // The same reason for both ports is shown once.
    if (m_lpt2.failure.text() != lines)
        lines += "\n" + m_lpt2.failure.text();
    return lines;
}

} // namespace pinlamp
