// The pin table's levels agree with the adapter, which is wired from the
// same table but reaches each pin through its registers.
#include "pinout/pinout.h"
#include "homes/virtual/adapter.h"

#include <gtest/gtest.h>

using namespace pinlamp;
using namespace pinlamp::pinout;

namespace {

int offsetOf(Register reg) { return reg == Register::Data ? 0 : reg == Register::Status ? 1 : 2; }

// Every byte, for every signal pin: the level that pinLevel gives for a
// register byte is what the adapter shows at the pin, and withPinLevel
// gives a byte with which the adapter shows the asked level.
TEST(PinLevel, MatchesTheAdapterForEveryPinAndByte)
{
    for (const Pin &pin : kPins) {
        if (pin.direction == Direction::Ground)
            continue;
        for (int byte = 0; byte < 256; ++byte) {
            const auto value = static_cast<std::uint8_t>(byte);
            virtualpc::Adapter adapter(0x378);
            adapter.setPresent(true);
            if (pin.reg == Register::Status) {
                // A device outside sets the pin; the register reads it back.
                const bool high = (byte & 1) != 0;
                adapter.drivePin(pin.number, high);
                EXPECT_EQ(pinLevel(pin, adapter.read(1)), high) << pin.signal;
                const std::uint8_t asked = withPinLevel(pin, value, high);
                EXPECT_EQ(pinLevel(pin, asked), high) << pin.signal << " " << byte;
                EXPECT_EQ(asked & ~bitMask(pin), value & ~bitMask(pin)) << pin.signal;
                continue;
            }
            adapter.write(offsetOf(pin.reg), value);
            EXPECT_EQ(adapter.pinLevel(pin.number), pinLevel(pin, value))
                << pin.signal << " " << byte;
            for (const bool high : {false, true}) {
                const std::uint8_t asked = withPinLevel(pin, value, high);
                adapter.write(offsetOf(pin.reg), asked);
                EXPECT_EQ(adapter.pinLevel(pin.number), high) << pin.signal << " " << byte;
                EXPECT_EQ(asked & ~bitMask(pin), value & ~bitMask(pin)) << pin.signal;
            }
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
