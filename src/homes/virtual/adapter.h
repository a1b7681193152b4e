#pragma once

#include "win32api/driver_protocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace pinlamp::virtualpc {

// Where the three adapter slots of a PC answer.
using driver::kAdapterBases;

enum class Plug {
    None,
    // Pin 1 to 13, 2 to 15, 16 to 10, 17 to 11, 14 to 12.
    Loopback,
};

// What devices outside the computer do to the pins at one moment: bit N of
// `driven` set when something drives pin N, bit N of `high` its level then.
struct PinDrives {
    std::uint32_t driven = 0;
    std::uint32_t high = 0;
};

// A device outside the computer whose drive changes with time; the adapter
// asks it once for each register read.
using OutsideDevice = std::function<PinDrives()>;

// One parallel-port adapter on the simulated ISA bus: a data latch, a
// control latch and the 25 pins of its connector, wired as on a PC.
//
// Faults sit where a cable or connector would have them. A cut pin leaves
// the adapter's side with nothing but the port to drive it (an input there
// floats high) and the outside with no port drive from it. A stuck pin holds
// everything wired to it at its level. A short joins two pins, so both
// carry the wired-AND of what drives either.
class Adapter {
public:
    explicit Adapter(std::uint16_t base);

    std::uint16_t base() const { return m_base; }
    bool present() const { return m_present; }
    void setPresent(bool present) { m_present = present; }
    void setPlug(Plug plug);
    Plug plug() const { return m_plug; }
    // Status bits 0 to 2 carry no line; most adapters read them high.
    void setUnusedStatusBits(std::uint8_t bits) { m_unusedStatus = bits & 0x07; }

    // A device outside the computer drives a pin high or low, or lets go of it.
    void drivePin(int pin, std::optional<bool> level);
    void setOutsideDevice(OutsideDevice device) { m_device = std::move(device); }
    const OutsideDevice &outsideDevice() const { return m_device; }
    // An output-only adapter (or one set to the BIOS's standard mode) keeps
    // driving its data pins whatever control bit 5 says, and its data
    // register reads back the latch.
    void setBidirectional(bool bidirectional) { m_bidirectional = bidirectional; }
    // Whether the port drives its data pins now.
    bool drivesData() const;

    // Faults of the wiring. Pins outside 1 to 25 are ignored.
    void cutPin(int pin);
    void stickPin(int pin, bool high);
    void shortPins(int first, int second);
    void clearFaults();
    // Whether the faults hold `pin` both low and high: stuck at 0 and at 1,
    // or joined (by shorts or by the plug) to a pin held the other way or to
    // ground.
    bool heldBothWays(int pin) const;

    // The level that the adapter sees at one of its pins: the drivers of a
    // net pull it low over any that drive it high, a net that nobody drives
    // floats high, and a ground pin is low.
    bool pinLevel(int pin) const;

    // Register access at base + offset (0 to 7). An absent adapter reads
    // 0xFF and ignores writes, as an empty bus does.
    std::uint8_t read(int offset) const;
    void write(int offset, std::uint8_t value);

    std::uint8_t dataLatch() const { return m_data; }
    std::uint8_t controlLatch() const { return m_control; }

private:
    // Every pin has two nodes: the adapter's side (0 to 25) and the wire's
    // side (26 to 51), joined unless the pin is cut.
    static constexpr int kNodes = 52;
    struct Net {
        std::uint32_t portPins = 0;    // pins whose adapter side is on the net
        std::uint32_t outsidePins = 0; // pins whose wire side is on the net
        bool forcedLow = false;
        bool forcedHigh = false;
    };

    void rewire();
    std::uint32_t portDrivesLow() const;
    PinDrives outsideDrives() const;
    bool levelAt(int pin, std::uint32_t portLow, std::uint32_t outsideLow) const;

    std::uint16_t m_base;
    bool m_present = false;
    Plug m_plug = Plug::None;
    std::uint8_t m_data = 0;
    std::uint8_t m_control = 0;
    std::uint8_t m_unusedStatus = 0x07;
    bool m_bidirectional = true;
    PinDrives m_external;
    OutsideDevice m_device;

    std::uint32_t m_cut = 0;
    std::uint32_t m_stuckLow = 0;
    std::uint32_t m_stuckHigh = 0;
    std::array<std::uint32_t, 26> m_shorts{}; // bit N of entry M: pins M and N joined
    std::array<Net, kNodes> m_nets{};
    std::array<std::uint8_t, 26> m_netOf{}; // the net of each pin's adapter side
};

} // namespace pinlamp::virtualpc
