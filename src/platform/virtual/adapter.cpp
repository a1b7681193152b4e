#include "platform/virtual/adapter.h"

namespace pinlamp::virtualpc {

namespace {
constexpr std::uint8_t kDirectionBit = 0x20;

bool validPin(int pin) { return pin >= 1 && pin <= 25; }
} // namespace

void Adapter::drivePin(int pin, std::optional<bool> level)
{
    if (validPin(pin))
        m_external[pin] = level;
}

int Adapter::plugPartner(int pin) const
{
    if (m_plug != Plug::Loopback)
        return 0;
    switch (pin) {
    case 1: return 13;
    case 13: return 1;
    case 2: return 15;
    case 15: return 2;
    case 16: return 10;
    case 10: return 16;
    case 17: return 11;
    case 11: return 17;
    case 14: return 12;
    case 12: return 14;
    default: return 0;
    }
}

std::optional<bool> Adapter::portDrive(int pin) const
{
    if (!m_present)
        return std::nullopt;
    if (pin >= 2 && pin <= 9) {
        if (m_control & kDirectionBit)
            return std::nullopt;
        return ((m_data >> (pin - 2)) & 1) != 0;
    }
    switch (pin) {
    case 1: return (m_control & 0x01) == 0;
    case 14: return (m_control & 0x02) == 0;
    case 16: return (m_control & 0x04) != 0;
    case 17: return (m_control & 0x08) == 0;
    default: return std::nullopt;
    }
}

bool Adapter::netLevel(int pin) const
{
    bool level = true;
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
    if (pin >= 18)
        return false; // ground
    return netLevel(pin);
}

std::uint8_t Adapter::read(int offset) const
{
    if (!m_present)
        return 0xFF;
    switch (offset) {
    case 0: {
        if (!(m_control & kDirectionBit))
            return m_data;
        std::uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit)
            value |= static_cast<std::uint8_t>(pinLevel(2 + bit) << bit);
        return value;
    }
    case 1: {
        std::uint8_t value = m_unusedStatus;
        value |= static_cast<std::uint8_t>(pinLevel(15) << 3);
        value |= static_cast<std::uint8_t>(pinLevel(13) << 4);
        value |= static_cast<std::uint8_t>(pinLevel(12) << 5);
        value |= static_cast<std::uint8_t>(pinLevel(10) << 6);
        value |= static_cast<std::uint8_t>(!pinLevel(11) << 7);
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
