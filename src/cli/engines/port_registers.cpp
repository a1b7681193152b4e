#include "cli/engines/port_registers.h"

#include "lptio/lptio.h"

namespace pinlamp::cli {

bool ConnectionRegisters::read(std::uint8_t reg, std::uint8_t &value)
{
    TPortRequest pair{static_cast<std::uint8_t>(m_selector | reg), 0};
    if (!m_connection.ReadPorts(&pair, 1))
        return false;
    value = pair.Value;
    return true;
}

bool ConnectionRegisters::write(std::uint8_t reg, std::uint8_t value)
{
    return m_connection.WritePort(m_selector, reg, value);
}

PortRestorer::PortRestorer(PortRegisters &port) : m_port(port)
{
    m_saved = m_port.read(REG_DATA, m_data) && m_port.read(REG_CONTROL, m_control);
}

PortRestorer::~PortRestorer()
{
    restore();
}

bool PortRestorer::restore()
{
    // Once: a port that did not take the values back once (it went away)
    // is not written again on the way out.
    if (!m_saved || m_tried)
        return m_restored;
    m_tried = true;
    // Data first: the latch is then right before the direction can turn the
    // lines back to outputs.
    const bool data = m_port.write(REG_DATA, m_data);
    const bool control = m_port.write(REG_CONTROL, m_control);
    m_restored = data && control;
    return m_restored;
}

} // namespace pinlamp::cli
