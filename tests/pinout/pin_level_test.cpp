// The pin table, its levels, and the virtual adapter wired from it, each
// against the parallel port's pinout written out here on its own: data
// pins 2-9 are D0-D7; control drives pin 1 (Strobe, inverted), 14 (Auto
// Feed, inverted), 16 (Init) and 17 (Select In, inverted); status reads
// pin 10 (Ack), 11 (Busy, inverted), 12 (Paper Out), 13 (Select) and 15
// (Error); 18-25 are ground.
#include "pinout/pinout.h"
#include "homes/virtual/adapter.h"

#include <gtest/gtest.h>


using namespace pinlamp;
using namespace pinlamp::pinout;

namespace {

struct Wiring {
    int pin;
    Register reg;
    std::uint8_t mask; // the register bit behind the pin
    bool inverted;     // the pin's level is the opposite of that bit
    Direction direction;
};

constexpr Wiring kWiring[] = {
    {1, Register::Control, 0x01, true, Direction::Output},   // Strobe
    {2, Register::Data, 0x01, false, Direction::Bidirectional},
    {3, Register::Data, 0x02, false, Direction::Bidirectional},
    {4, Register::Data, 0x04, false, Direction::Bidirectional},
    {5, Register::Data, 0x08, false, Direction::Bidirectional},
    {6, Register::Data, 0x10, false, Direction::Bidirectional},
    {7, Register::Data, 0x20, false, Direction::Bidirectional},
    {8, Register::Data, 0x40, false, Direction::Bidirectional},
    {9, Register::Data, 0x80, false, Direction::Bidirectional},
    {10, Register::Status, 0x40, false, Direction::Input},   // Ack
    {11, Register::Status, 0x80, true, Direction::Input},    // Busy
    {12, Register::Status, 0x20, false, Direction::Input},   // Paper Out
    {13, Register::Status, 0x10, false, Direction::Input},   // Select
    {14, Register::Control, 0x02, true, Direction::Output},  // Auto Feed
    {15, Register::Status, 0x08, false, Direction::Input},   // Error
    {16, Register::Control, 0x04, false, Direction::Output}, // Init
    {17, Register::Control, 0x08, true, Direction::Output},  // Select In
};

// The level at the pin for a register byte, from the wiring above.
bool expectedLevel(const Wiring &wiring, int byte)
{
    return ((byte & wiring.mask) != 0) != wiring.inverted;
}

int offsetOf(Register reg) { return reg == Register::Data ? 0 : reg == Register::Status ? 1 : 2; }

TEST(PinLevel, TheTableIsThePortsPinout)
{
    for (const Wiring &wiring : kWiring) {
        const Pin &entry = pin(wiring.pin);
        EXPECT_EQ(entry.number, wiring.pin);
        EXPECT_EQ(entry.reg, wiring.reg) << "pin " << wiring.pin;
        EXPECT_EQ(bitMask(entry), wiring.mask) << "pin " << wiring.pin;
        EXPECT_EQ(entry.inverted, wiring.inverted) << "pin " << wiring.pin;
        EXPECT_EQ(entry.direction, wiring.direction) << "pin " << wiring.pin;
    }
    for (int number = 18; number <= 25; ++number)
        EXPECT_EQ(pin(number).direction, Direction::Ground) << "pin " << number;
}

// Every byte, for every signal pin: pinLevel gives the pinout's level, and
// withPinLevel sets the pinout's bit (turned over where inverted) and no
// other.
TEST(PinLevel, LevelsFollowThePinoutForEveryByte)
{
    for (const Wiring &wiring : kWiring) {
        const Pin &entry = pin(wiring.pin);
        for (int byte = 0; byte < 256; ++byte) {
            const auto value = static_cast<std::uint8_t>(byte);
            EXPECT_EQ(pinLevel(entry, value), expectedLevel(wiring, byte))
                << "pin " << wiring.pin << " " << byte;
            for (const bool high : {false, true}) {
                const std::uint8_t asked = withPinLevel(entry, value, high);
                const bool bitSet = high != wiring.inverted;
                EXPECT_EQ((asked & wiring.mask) != 0, bitSet) << "pin " << wiring.pin << " " << byte;
                EXPECT_EQ(asked & ~wiring.mask, value & ~wiring.mask) << "pin " << wiring.pin;
            }
        }
    }
}

// The virtual adapter shows the pinout at its pins: an output's register
// bit drives its pin, and a pin driven from outside reads back in its
// status bit.
TEST(PinLevel, TheAdapterIsWiredAsThePinout)
{
    for (const Wiring &wiring : kWiring) {
        for (int byte = 0; byte < 256; ++byte) {
            virtualpc::Adapter adapter(0x378);
            adapter.setPresent(true);
            if (wiring.reg == Register::Status) {
                const bool high = (byte & 1) != 0;
                adapter.drivePin(wiring.pin, high);
                EXPECT_EQ((adapter.read(1) & wiring.mask) != 0, high != wiring.inverted)
                    << "pin " << wiring.pin << (high ? " high" : " low");
                continue;
            }
            adapter.write(offsetOf(wiring.reg), static_cast<std::uint8_t>(byte));
            EXPECT_EQ(adapter.pinLevel(wiring.pin), expectedLevel(wiring, byte))
                << "pin " << wiring.pin << " " << byte;
        }
    }
}

TEST(PinLevel, GroundIsLowAndTakesNoBit)
{
    for (int number = 18; number <= 25; ++number) {
        EXPECT_FALSE(pinLevel(pin(number), 0xFF));
        EXPECT_EQ(withPinLevel(pin(number), 0x5A, true), 0x5A);
        EXPECT_EQ(bitMask(pin(number)), 0);
    }
}

} // namespace
