// The virtual PC's clock device: what it drives on its pin over time, how
// it sits beside the counter and the faults, and the texts it refuses.
#include "homes/virtual/clock_device.h"
#include "homes/virtual/scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace pinlamp::virtualpc;
using namespace std::chrono;
using ::testing::HasSubstr;

namespace {

// Status bit of each pin as the port reads it, and whether it is inverted.
bool pinHigh(VirtualPc &pc, int pin) { return pc.adapter(0x378).pinLevel(pin); }

TEST(ClockDevice, DrivesASquareWaveOrPulsesOfItsWidth)
{
    struct Row {
        const char *text;
        int pin;
        nanoseconds at;
        bool high;
    };
    const Row rows[] = {
        {"no-plug,clock:10=40", 10, 0ms, true},
        {"no-plug,clock:10=40", 10, 12499us, true},
        {"no-plug,clock:10=40", 10, 12500us, false},
        {"no-plug,clock:10=40", 10, 24999us, false},
        {"no-plug,clock:10=40", 10, 25ms, true},
        {"no-plug,clock:11=12500", 11, 39us, true},
        {"no-plug,clock:11=12500", 11, 40us, false},
        {"no-plug,clock:11=12500", 11, 80us, true},
        {"no-plug,clock:15=1000/5us", 15, 4999ns, true},
        {"no-plug,clock:15=1000/5us", 15, 5us, false},
        {"no-plug,clock:15=1000/5us", 15, 999us, false},
        {"no-plug,clock:15=1000/5us", 15, 1000us, true},
        {"no-plug,clock:13=0.5/200ns", 13, 2s + 199ns, true},
        {"no-plug,clock:13=0.5/200ns", 13, 2s + 200ns, false},
        // A fault on its pin wins, as it does over the counter.
        {"no-plug,clock:12=1000,stuck:12=0", 12, 0us, false},
    };
    for (const Row &row : rows) {
        steady_clock::time_point now{hours(1)};
        VirtualPc pc;
        pc.setClock([&now] { return now; });
        std::string error;
        ASSERT_TRUE(configureScenario(pc, row.text, error)) << row.text << ": " << error;
        now += duration_cast<steady_clock::duration>(row.at);
        EXPECT_EQ(pinHigh(pc, row.pin), row.high) << row.text << " at " << row.at.count() << " ns";
    }
}

TEST(ClockDevice, TakesItsPinFromTheCounterAndLeavesItTheOthers)
{
    steady_clock::time_point now{hours(1)};
    VirtualPc pc;
    pc.setClock([&now] { return now; });
    std::string error;
    ASSERT_TRUE(configureScenario(pc, "counter,clock:10=100", error)) << error;
    now += 1500us; // the counter at 1: pin 15 high, pin 10 its own (0 at this count)
    EXPECT_TRUE(pinHigh(pc, 15));
    EXPECT_TRUE(pinHigh(pc, 10)) << "the clock's first half period";
    now += 5ms;
    EXPECT_FALSE(pinHigh(pc, 10));
    // Set up again without it, the PC has no clock left.
    ASSERT_TRUE(configureScenario(pc, "no-plug", error));
    EXPECT_TRUE(pinHigh(pc, 10)) << "floats high";
    now += 5ms;
    EXPECT_TRUE(pinHigh(pc, 10));
}

TEST(ClockDevice, BadTextIsRefusedInOneLine)
{
    const char *rows[] = {
        "clock:",        "clock:10",        "clock:2=40",    "clock:10=",     "clock:10=0",
        "clock:10=-5",   "clock:10=4x",     "clock:10=40/",  "clock:10=40/5", "clock:10=40/5u",
        "clock:10=1000/1ms", "clock:10=1000/2ms", "clock:10=1000/0us", "clock:17=40",
        "clock:10=1e3",  "no-plug,clock:10=40/us",
        // Two sources on one pin: neither may silently win.
        "no-plug,clock:10=1000,clock:10=5", "clock:11=40,clock:12=40/1ms,clock:11=40",
    };
    for (const char *text : rows) {
        VirtualPc pc;
        std::string error;
        EXPECT_FALSE(configureScenario(pc, text, error)) << text;
        EXPECT_THAT(error, HasSubstr("clock:PIN=HZ[/WIDTH]")) << text << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << text;
    }
    VirtualPc pc;
    std::string error;
    EXPECT_FALSE(configureScenario(pc, "no-plug,clock:10=1000,clock:10=5", error));
    EXPECT_THAT(error, HasSubstr("'clock:10=5': pin 10 has a clock already, 'clock:10=1000'"));
}

} // namespace
