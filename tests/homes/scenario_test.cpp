// Named set-ups of the simulated PC, and the faults of the wiring that
// combine with them: what each does at the pins, through the registers.
#include "homes/virtual/scenario.h"
#include "homes/virtual/status_counter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using namespace pinlamp;
using namespace pinlamp::virtualpc;
using ::testing::HasSubstr;

namespace {

// Strobe, AutoLF and SelectIn leave the register inverted and Init does not, so bits 0, 1 and 3
// are set and bit 2 is clear to bring all four pins low. The rows below flip single bits of it: ^
// 0x04 raises Init, ^ 0x06 raises Init and AutoLF.
constexpr std::uint8_t kIdleControl = 0xCB; // every output pin low
// Control bit 5 turns the data lines around: the data register then reads the pins instead of the
// latch.
constexpr std::uint8_t kInputMode = 0x20;

// Asks the simulated PC through the version call that a Windows program would use, so the tests
// check what a program sees. Whatever is not the NT platform id counts as Win9x.
Family familyOf(VirtualPc &pc)
{
    OsVersionInfoA info;
    // The Windows call wants the structure's size filled in beforehand, to know which layout it
    // was handed.
    info.dwOSVersionInfoSize = sizeof info;
    pc.GetVersionExA(info);
    return info.dwPlatformId == win32::VER_PLATFORM_WIN32_NT ? Family::NT : Family::Win9x;
}

// A text that must be accepted, with the PC it must lead to. The plug is the same on both ports.
struct GoodText {
    const char *text;
    Family family;
    bool driverFile;
    Plug plug;
    std::uint8_t idleStatus; // LPT1 with every output low
};

TEST(Scenario, NamesSetThePcUp)
{
    const GoodText rows[] = {
        {"", Family::NT, true, Plug::Loopback, 0x87},
        {"demo", Family::NT, true, Plug::Loopback, 0x87},
        {"no-driver", Family::NT, false, Plug::Loopback, 0x87},
        {"win9x", Family::Win9x, false, Plug::Loopback, 0x87},
        {"no-plug", Family::NT, true, Plug::None, 0x7F},
        {"counter", Family::NT, true, Plug::None, 0x87}, // at its start: 0
        {"open:13", Family::NT, true, Plug::Loopback, 0x97},
        {"demo,open:13,short:14-16", Family::NT, true, Plug::Loopback, 0x97},
        {"no-plug,stuck:11=1,stuck:15=0", Family::NT, true, Plug::None, 0x77},
        {"win9x,short:13-18", Family::Win9x, false, Plug::Loopback, 0x87},
    };
    for (const GoodText &row : rows) {
        VirtualPc pc;
        // A frozen clock holds the counter at 0, so its row reads 0x87 however long the test
        // takes. It goes in before the scenario, which starts the count.
        pc.setClock([] { return std::chrono::steady_clock::time_point{}; });
        std::string error;
        ASSERT_TRUE(configureScenario(pc, row.text, error)) << row.text << ": " << error;
        EXPECT_EQ(error, "") << row.text;
        EXPECT_EQ(familyOf(pc), row.family) << row.text;
        EXPECT_EQ(pc.fileExists(pc.driverPathBesideProgram()), row.driverFile) << row.text;
        // The device stays unavailable even in the rows where the driver file exists: a set-up
        // alone does not make it ready.
        EXPECT_FALSE(pc.deviceAvailable()) << row.text;
        EXPECT_FALSE(pc.adapter(0x3BC).present()) << row.text;
        for (const std::uint16_t base : {driver::kBase378, driver::kBase278}) {
            Adapter &adapter = pc.adapter(base);
            EXPECT_TRUE(adapter.present()) << row.text;
            EXPECT_EQ(adapter.plug(), row.plug) << row.text;
            // With a loopback plug the status only echoes the outputs, so both registers are set
            // before it is read. For open:13 the low Busy reads as 0x80, bits 0 to 2 as 0x07, and
            // the cut pin 13 floats high as 0x10: 0x97.
            adapter.write(0, 0);
            adapter.write(2, kIdleControl);
            EXPECT_EQ(adapter.read(1), row.idleStatus) << row.text << " at " << base;
        }
    }
}

TEST(Scenario, BadTextIsRefusedWithTheValidNamesAndLeavesThePcAsItWas)
{
    // Names are case-sensitive, a list has no empty entries, and only one scenario may be named.
    // open and stuck take pins 1 to 17. A short may end on a ground pin, 18 to 25, but not join
    // two grounds or a pin to itself. Signs, spaces, trailing letters and numbers too large for an
    // integer are refused too.
    const char *rows[] = {
        "bogus",        "Demo",          "demo,",          ",open:1",      "demo,,open:1",
        "demo,counter", "open",          "open:",          "open:0",       "open:18",
        "open:+3",      "open:3x",       "open: 3",        "stuck:3",      "stuck:3=2",
        "stuck:3=",     "stuck:=1",      "stuck:20=0",     "short:3",      "short:3-3",
        "short:3-",     "short:18-20",   "short:3-26",     "cut:3",        "demo open:3",
        "open:99999999999999999999",
    };
    for (const char *text : rows) {
        VirtualPc pc;
        // Marks the PC before the call, so that a refused text that had already changed the family
        // would show below.
        pc.setFamily(Family::Win9x);
        std::string error;
        EXPECT_FALSE(configureScenario(pc, text, error)) << text;
        EXPECT_THAT(error, HasSubstr("demo, no-driver, win9x, no-plug, counter")) << text;
        EXPECT_THAT(error, HasSubstr("open:PIN, stuck:PIN=0|1, short:PIN-PIN")) << text;
        EXPECT_EQ(error.find('\n'), std::string::npos) << text;
        EXPECT_EQ(familyOf(pc), Family::Win9x) << text;
        // A successful set-up fits an adapter here, so its absence shows that nothing was applied
        // before the refusal.
        EXPECT_EQ(pc.adapter(0x378).present(), false) << text;
    }
}

TEST(Scenario, FaultsThatHoldAPinBothLowAndHighAreRefused)
{
    // Joined pins count as one: after short:3-4, holding 3 high and 4 low is a contradiction, and
    // the message names the fault that completes it. The plug joins pins as well, so stuck:1=0
    // with stuck:13=1 fails under demo and passes under no-plug. Repeating a level, holding a cut
    // pin, or grounding a pin already held low is no conflict.
    const struct {
        const char *text;
        const char *message; // empty: accepted
    } rows[] = {
        {"demo,stuck:13=0,stuck:13=1", "fault 'stuck:13=1' contradicts the faults before it: "
                                       "pin 13 would be held both low and high"},
        {"stuck:5=1,stuck:5=0", "fault 'stuck:5=0' contradicts"},
        {"short:3-4,stuck:3=1,stuck:4=0", "fault 'stuck:4=0' contradicts"},
        {"stuck:3=1,short:20-3", "fault 'short:20-3' contradicts"}, // pin 20 is ground
        {"demo,stuck:1=0,stuck:13=1", "pin 13 would be held"},       // joined by the plug
        {"no-plug,stuck:1=0,stuck:13=1", ""},
        {"stuck:13=1,stuck:13=1", ""},
        {"open:13,stuck:13=0", ""},
        {"stuck:3=0,short:3-20", ""},
    };
    for (const auto &row : rows) {
        VirtualPc pc;
        pc.setFamily(Family::Win9x);
        std::string error;
        const bool accepted = configureScenario(pc, row.text, error);
        // Compares both ways: a row with a message must be refused, and a row without one must be
        // accepted.
        EXPECT_EQ(accepted, *row.message == '\0') << row.text << ": " << error;
        if (accepted)
            continue;
        EXPECT_THAT(error, HasSubstr(row.message)) << row.text;
        EXPECT_EQ(familyOf(pc), Family::Win9x) << row.text;
    }
}

TEST(Scenario, HelpNamesEveryScenarioAndFault)
{
    const std::string help = scenarioHelp();
    std::string refusal;
    VirtualPc pc;
    EXPECT_FALSE(configureScenario(pc, "nonesuch", refusal));
    // The names come from the scenarios themselves, so one that the help or
    // the refusal leaves out shows here.
    const std::vector<std::string_view> names = scenarioNames();
    EXPECT_FALSE(names.empty());
    for (const std::string_view name : names) {
        EXPECT_THAT(help, HasSubstr(std::string(name)));
        EXPECT_THAT(refusal, HasSubstr(std::string(name)));
        std::string error;
        // A fresh PC for each name, so that no scenario leans on what the one before it set up.
        VirtualPc named;
        EXPECT_TRUE(configureScenario(named, name, error)) << name << ": " << error;
    }
    for (const char *fault : {"open:PIN", "stuck:PIN=0|1", "short:PIN-PIN"}) {
        EXPECT_THAT(help, HasSubstr(fault));
        EXPECT_THAT(refusal, HasSubstr(fault));
    }
}

// One state of LPT1's registers and of the outside, and what the adapter
// then reads: faults on outputs and on inputs both show at the inputs, and
// faults on data pins show in the data register in input mode.
struct FaultRow {
    const char *text;
    std::uint8_t data;
    std::uint8_t control;
    std::vector<int> pulledLow; // by a device outside
    std::uint8_t status;
    // In output mode this is the latch, whatever a fault does at the pin: under stuck:2=1 with
    // 0x00 written it still reads 0x00, while the status shows the high level through pin 15.
    std::uint8_t dataRead;
};

TEST(Fault, ActsAtThePinsLikeWiring)
{
    // Status bits 3 to 7 are pins 15, 13, 12, 10 and 11, the last inverted. The second row raises
    // DATA 0 (pin 15, 0x08) and Init (pin 10, 0x40); with 0x80 for the low Busy and 0x07 for the
    // floating bits that makes 0xCF. Data bit n is pin n + 2, so pulling pin 9 low while it is
    // shorted to pin 4 clears 0x80 and 0x04 of 0xFF: 0x7B.
    const FaultRow rows[] = {
        // Loopback: Strobe 1-13, DATA 0 2-15, Init 16-10, SelectIn 17-11, AutoLF 14-12.
        {"demo", 0x00, kIdleControl, {}, 0x87, 0x00},
        {"demo", 0x01, kIdleControl ^ 0x04, {}, 0xCF, 0x01},
        {"demo,open:13", 0x00, kIdleControl, {}, 0x97, 0x00},          // input cut: floats high
        {"demo,open:1", 0x00, kIdleControl, {}, 0x97, 0x00},           // output cut: its input floats
        {"demo,open:13", 0x00, kIdleControl, {13}, 0x97, 0x00},        // nothing outside reaches it
        {"demo,stuck:15=1", 0x00, kIdleControl, {}, 0x8F, 0x00},       // input stuck
        {"demo,stuck:2=1", 0x00, kIdleControl, {}, 0x8F, 0x00},        // output stuck: its input too
        {"demo,stuck:10=0", 0x00, kIdleControl ^ 0x04, {}, 0x87, 0x00},
        {"demo,stuck:16=0", 0x00, kIdleControl ^ 0x04, {}, 0x87, 0x00},
        {"demo,stuck:11=1", 0x00, kIdleControl, {}, 0x07, 0x00},       // Busy reads inverted
        {"demo,short:14-16", 0x00, kIdleControl ^ 0x04, {}, 0x87, 0x00}, // AutoLF low wins
        {"demo,short:14-16", 0x00, kIdleControl ^ 0x06, {}, 0xE7, 0x00}, // both high
        {"demo,short:13-15", 0x01, kIdleControl, {}, 0x87, 0x01},      // Strobe low pulls DATA 0's input
        {"no-plug", 0x00, kIdleControl, {}, 0x7F, 0x00},
        {"no-plug,short:2-15", 0x00, kIdleControl, {}, 0x77, 0x00},    // wired-AND with DATA 0
        {"no-plug,short:2-15", 0x01, kIdleControl, {}, 0x7F, 0x01},
        {"no-plug,short:13-18", 0x00, kIdleControl, {}, 0x6F, 0x00},   // shorted to ground
        {"no-plug,stuck:15=1", 0x00, kIdleControl, {15}, 0x7F, 0x00},  // outside drive is lost
        // Input mode: the data register reads the pins.
        {"demo", 0x00, kIdleControl | kInputMode, {}, 0x8F, 0xFF},
        {"demo", 0x00, kIdleControl | kInputMode, {2}, 0x87, 0xFE},
        {"demo,open:2", 0x00, kIdleControl | kInputMode, {2}, 0x87, 0xFF}, // cut from the outside
        {"demo,stuck:3=0", 0x00, kIdleControl | kInputMode, {}, 0x8F, 0xFD},
        {"demo,stuck:2=0", 0x00, kIdleControl | kInputMode, {}, 0x87, 0xFE},
        {"no-plug,short:4-9", 0x00, kIdleControl | kInputMode, {9}, 0x7F, 0x7B},
        {"no-plug,short:2-1", 0xFF, kIdleControl | kInputMode, {}, 0x7F, 0xFE}, // Strobe low
    };
    for (const FaultRow &row : rows) {
        VirtualPc pc;
        std::string error;
        ASSERT_TRUE(configureScenario(pc, row.text, error)) << row.text << ": " << error;
        Adapter &adapter = pc.adapter(0x378);
        adapter.write(0, row.data);
        adapter.write(2, row.control);
        // The pulls come after the faults are in place, so a cut or stuck pin has to hold out
        // against a later drive from outside.
        for (const int pin : row.pulledLow)
            adapter.drivePin(pin, false);
        const std::uint16_t base = 0x378;
        // Reads by bus address, not through the adapter object, so the PC's address decoding is
        // tested too.
        EXPECT_EQ(pc.busRead(base + 1u), row.status) << row.text << " pulled " << row.pulledLow.size();
        EXPECT_EQ(pc.busRead(base), row.dataRead) << row.text << " pulled " << row.pulledLow.size();
    }
}

TEST(Fault, ReachesEveryAdapter)
{
    VirtualPc pc;
    std::string error;
    ASSERT_TRUE(configureScenario(pc, "open:13", error));
    for (const std::uint16_t base : {driver::kBase378, driver::kBase278}) {
        // This drives Strobe low, and the plug carries that to pin 13. A high level there can
        // therefore only come from the cut.
        pc.adapter(base).write(2, kIdleControl);
        EXPECT_TRUE(pc.adapter(base).pinLevel(13)) << base;
    }
    // The same PC is set up again, to show that the earlier open:13 does not linger: the plug's
    // low reaches pin 13 once more.
    ASSERT_TRUE(configureScenario(pc, "demo", error)); // a new set-up starts whole
    for (const std::uint16_t base : {driver::kBase378, driver::kBase278})
        EXPECT_FALSE(pc.adapter(base).pinLevel(13)) << base;
}

TEST(Counter, StepsEveryMillisecondAtTheMomentOfTheRead)
{
    using namespace std::chrono;
    steady_clock::time_point now{hours(5)};
    VirtualPc pc;
    // The clock holds a reference, so assigning `now` is all that moves time. `now` is declared
    // before the PC and so outlives it.
    pc.setClock([&now] { return now; });
    std::string error;
    ASSERT_TRUE(configureScenario(pc, "counter", error));

    // Count 0 gives 0x10 << 3 with 0x07, or 0x87; count 1 gives 0x8F; count 16 cancels the
    // inverted bit and gives 0x07. The count must be below 32 to fit the five bits.
    const auto expected = [](unsigned count) {
        // Count in bits 3 to 7, Busy's read inverted; bits 0 to 2 float high.
        return static_cast<std::uint8_t>(0x07 | ((count ^ 0x10) << 3));
    };
    const steady_clock::time_point start = now;
    // Seventy steps pass the wrap from 31 to 0 twice. The second read, 999 microseconds later and
    // on the other port, must still give the same count: part milliseconds are dropped and both
    // ports show one counter. `now` is set from `start` on each pass, so the extra time does not
    // add up.
    for (unsigned step = 0; step < 70; ++step) {
        now = start + milliseconds(step);
        EXPECT_EQ(pc.busRead(0x379), expected(step % 32)) << step;
        now += microseconds(999);
        EXPECT_EQ(pc.busRead(0x279), expected(step % 32)) << step;
    }
    // Without that floor, -3 would wrap to 29 in five bits.
    now = start - milliseconds(3); // a clock before the start counts from 0
    EXPECT_EQ(pc.busRead(0x379), expected(0));
}

TEST(Counter, DrivesPin15AsTheLowestBit)
{
    using std::chrono::milliseconds;
    // Bit n of both masks stands for pin n. Each call also checks that the five status inputs are
    // driven at any count, low ones included, since an undriven pin would float high. These are
    // levels at the pins, so Busy is not inverted here.
    const auto pinsHigh = [](milliseconds elapsed) {
        const PinDrives drives = statusCounterDrives(elapsed);
        EXPECT_EQ(drives.driven, (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 15));
        return drives.high;
    };
    EXPECT_EQ(pinsHigh(milliseconds(0)), 0u);
    EXPECT_EQ(pinsHigh(milliseconds(1)), 1u << 15);
    EXPECT_EQ(pinsHigh(milliseconds(2)), 1u << 13);
    EXPECT_EQ(pinsHigh(milliseconds(16)), 1u << 11);
    EXPECT_EQ(pinsHigh(milliseconds(31)),
              (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 15));
    EXPECT_EQ(pinsHigh(milliseconds(32)), 0u);
}

TEST(Counter, AFaultOnACounterPinWins)
{
    VirtualPc pc;
    pc.setClock([] { return std::chrono::steady_clock::time_point{}; });
    std::string error;
    ASSERT_TRUE(configureScenario(pc, "counter,stuck:15=1,open:12", error));
    // Count 0 alone reads 0x87; pin 15 held high adds 0x08 and the cut pin 12 adds 0x20, which
    // makes 0xAF.
    EXPECT_EQ(pc.busRead(0x379), 0xAF); // count 0 but Error high, PaperEnd floating
}

TEST(DriverFile, IsLookedForBesideTheProgramWhereverItIsThen)
{
    VirtualPc pc;
    std::string error;
    ASSERT_TRUE(configureScenario(pc, "demo", error));
    // Taken before the program moves, since the path is worked out from where the program is at
    // the time of asking.
    const std::string before = pc.driverPathBesideProgram();
    pc.setProgramPath("/opt/pinlamp/bin/pinlamp");
    // The file is found at the new place without another set-up, and in either case of its name,
    // as on Windows. The old place no longer has it.
    EXPECT_TRUE(pc.fileExists("/opt/pinlamp/bin/VANTORIS.SYS"));
    EXPECT_TRUE(pc.fileExists("/opt/pinlamp/bin/vantoris.sys"));
    EXPECT_FALSE(pc.fileExists(before));
}

} // namespace
