#include "cli/engines/port_restorer.h"

#include "pinout/pinout.h"

namespace pinlamp::cli {

namespace {

constexpr std::uint8_t kDirectionMask = 1u << pinout::kDirectionBit;

} // namespace

PortRestorer::PortRestorer(ports::Port &port) : m_port(port)
{
    m_saved = m_port.read(ports::Register::Data, m_data) && m_port.read(ports::Register::Control, m_control);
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
    const bool data = m_port.write(ports::Register::Data, m_data);
    const bool control = m_port.write(ports::Register::Control, m_control);
    m_restored = data && control;
    return m_restored;
}

bool PortRestorer::makeDataOutputs()
{
    if (!(m_control & kDirectionMask))
        return true;
    return m_port.write(ports::Register::Control, m_control & ~kDirectionMask);
}

bool PortRestorer::driveDataZero()
{
    return m_port.write(ports::Register::Data, 0) &&
           m_port.write(ports::Register::Control, m_control & ~kDirectionMask);
}

std::string notPutBackText(std::string_view label)
{
    return "the lines of " + std::string(label) + " could not be put back as they were";
}

} // namespace pinlamp::cli
