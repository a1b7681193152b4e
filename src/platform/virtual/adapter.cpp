/*
 * Simulates a parallel-port adapter at the level of its connector pins. Writes only change the
 * latches; levels are worked out anew on each read from the latches, the outside drivers and the
 * loopback plug, so no order of calls can leave a stale level behind.
 */
#include "platform/virtual/adapter.h"

#include "pinout/pinout.h"

namespace pinlamp::virtualpc {

namespace {
constexpr std::uint8_t kDirectionBit = 1u << pinout::kDirectionBit;

bool validPin(int pin) { return pin >= 1 && pin <= 25; }
} // namespace

void Adapter::drivePin(int pin, std::optional<bool> level)
{
    if (validPin(pin))
        m_external[pin] = level;
}

int Adapter::plugPartner(int pin) const
{
    // 0 means that the pin has no partner.
    return m_plug == Plug::Loopback ? pinout::loopbackPartner(pin) : 0;
}

// Nothing means that the port does not drive the pin, which differs from driving it low.
std::optional<bool> Adapter::portDrive(int pin) const
{
    if (!m_present || !validPin(pin))
        return std::nullopt;
    const pinout::Pin &line = pinout::pin(pin);
    switch (line.reg) {
    case pinout::Register::Data:
        if (m_control & kDirectionBit)
            return std::nullopt;
        return ((m_data >> line.bit) & 1) != 0;
    case pinout::Register::Control:
        // An inverted line goes high when its latch bit is 0.
        return (((m_control >> line.bit) & 1) != 0) != line.inverted;
    default:
        return std::nullopt;
    }
}

bool Adapter::netLevel(int pin) const
{
    bool level = true;
    // A pin and its loopback partner form one net, where a single low driver is enough to pull
    // both down.
    for (const int member : {pin, plugPartner(pin)}) {
        if (member == 0)
            continue;
        for (const auto &drive : {portDrive(member), m_external[member]}) {
            if (drive && !*drive)
                level = false;
        }
    }
    return level;
}

bool Adapter::pinLevel(int pin) const
{
    if (!validPin(pin))
        return false;
    if (pinout::pin(pin).direction == pinout::Direction::Ground)
        return false;
    return netLevel(pin);
}

std::uint8_t Adapter::read(int offset) const
{
    if (!m_present)
        return 0xFF;
    switch (offset) {
    case 0: {
        // In the output direction the latch is returned, so an outside device pulling a data pin
        // low does not show here.
        if (!(m_control & kDirectionBit))
            return m_data;
        std::uint8_t value = 0;
        // Pins 2 to 9 carry data bits 0 to 7.
        for (int bit = 0; bit < 8; ++bit)
            value |= static_cast<std::uint8_t>(pinLevel(2 + bit) << bit);
        return value;
    }
    case 1: {
        std::uint8_t value = m_unusedStatus;
        for (const pinout::Pin &line : pinout::kPins) {
            // A floating line is high, so it reads 1, or 0 where the line is inverted.
            if (line.reg == pinout::Register::Status && pinLevel(line.number) != line.inverted)
                value |= static_cast<std::uint8_t>(1u << line.bit);
        }
        return value;
    }
    case 2:
        return m_control;
    default:
        return 0xFF; // no extended registers
    }
}

void Adapter::write(int offset, std::uint8_t value)
{
    if (!m_present)
        return;
    if (offset == 0)
        m_data = value;
    else if (offset == 2)
        m_control = value;
}

} // namespace pinlamp::virtualpc
