#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pinlamp::virtualpc {

// Where the three adapter slots of a PC answer.
inline constexpr std::array<std::uint16_t, 3> kAdapterBases{0x3BC, 0x378, 0x278};

enum class Plug {
    None,
    // Pin 1 to 13, 2 to 15, 16 to 10, 17 to 11, 14 to 12.
    Loopback,
};

// One parallel-port adapter on the simulated ISA bus: a data latch, a
// control latch and the 25 pins of its connector, wired as on a PC.
class Adapter {
public:
    explicit Adapter(std::uint16_t base) : m_base(base) {}

    std::uint16_t base() const { return m_base; }
    bool present() const { return m_present; }
    void setPresent(bool present) { m_present = present; }
    void setPlug(Plug plug) { m_plug = plug; }
    // Status bits 0 to 2 carry no line; most adapters read them high.
    void setUnusedStatusBits(std::uint8_t bits) { m_unusedStatus = bits & 0x07; }

    // A device outside the computer drives a pin high or low, or lets go of it.
    void drivePin(int pin, std::optional<bool> level);

    // The level at the connector: the drivers of a net pull it low over
    // any that drive it high, and a net that nobody drives floats high.
    bool pinLevel(int pin) const;

    // Register access at base + offset (0 to 7). An absent adapter reads
    // 0xFF and ignores writes, as an empty bus does.
    std::uint8_t read(int offset) const;
    void write(int offset, std::uint8_t value);

    std::uint8_t dataLatch() const { return m_data; }
    std::uint8_t controlLatch() const { return m_control; }

private:
    std::optional<bool> portDrive(int pin) const;
    bool netLevel(int pin) const;
    int plugPartner(int pin) const;

    std::uint16_t m_base;
    bool m_present = false;
    Plug m_plug = Plug::None;
    std::uint8_t m_data = 0;
    std::uint8_t m_control = 0;
    std::uint8_t m_unusedStatus = 0x07;
    std::array<std::optional<bool>, 26> m_external{};
};

} // namespace pinlamp::virtualpc
