// Pulses and patterns on the virtual PC: the register writes they make, the
// levels they leave, their arguments, and how their timing is summed up.
#include "cli/interval.h"
#include "cli/generators.h"
#include "cli/selftest_commands.h"
#include "cli/timing_stats.h"
#include "port_doubles.h"

#include "lptio/lptio.h"
#include "platform/virtual/virtual_pc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

using namespace pinlamp;
using namespace pinlamp::cli;
using namespace pinlamp::virtualpc;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The demo PC, set up before anything connects to it.
struct DemoPc : VirtualPc {
    DemoPc() { configureDemo(*this); }
};

class GeneratorsOnVirtualPc : public ::testing::Test {
protected:
    GeneratorsOnVirtualPc()
    {
        pc.adapter(0x378).write(0, 0xA5);
        pc.adapter(0x378).write(2, 0xCB);
        pc.clearRecord();
    }

    std::vector<std::uint8_t> writesTo(std::uint16_t address)
    {
        std::vector<std::uint8_t> values;
        for (const RegisterAccess &access : pc.writes()) {
            if (access.address == address)
                values.push_back(access.value);
        }
        return values;
    }

    DemoPc pc;
    TLptPortConnection connection{pc};
    ConnectionRegisters port{connection, LPT_378};
    DeadlineWaiter waiter;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(GeneratorsOnVirtualPc, PulseFlipsTheLineAwayFromItsLevelAndBack)
{
    // Control 0xCB holds Strobe low at the pin: pulses go high, bit 0 clear.
    PulseOptions options{1, 20us, 50us, 3, nullptr};
    const GeneratorRun run = runPulse(port, options, waiter);
    EXPECT_EQ(run.steps, 3u);
    EXPECT_FALSE(run.stopped);
    EXPECT_TRUE(run.restored);
    EXPECT_EQ(run.timing.count(), 2u);
    EXPECT_EQ(writesTo(0x37A), (std::vector<std::uint8_t>{0xCA, 0xCB, 0xCA, 0xCB, 0xCA, 0xCB, 0xCB}));
    EXPECT_EQ(writesTo(0x378), std::vector<std::uint8_t>{0xA5});
}

TEST_F(GeneratorsOnVirtualPc, PulseOnADataLineTurnsTheLinesToOutputsForTheRun)
{
    // Turned around, the lines float high: they are driven at that level,
    // pulsed from it, and let go again.
    pc.adapter(0x378).write(2, 0x24);
    pc.clearRecord();
    PulseOptions options{3, 10us, 30us, 2, nullptr};
    const GeneratorRun run = runPulse(port, options, waiter);
    EXPECT_TRUE(run.restored);
    EXPECT_EQ(writesTo(0x37A), (std::vector<std::uint8_t>{0x04, 0x24}));
    EXPECT_EQ(writesTo(0x378), (std::vector<std::uint8_t>{0xFD, 0xFF, 0xFD, 0xFF, 0xFF}));
}

TEST_F(GeneratorsOnVirtualPc, PatternsPutTheirValuesOnTheDataLines)
{
    const std::vector<std::pair<PatternOptions, std::vector<std::uint8_t>>> cases{
        {{PatternKind::Walk, 0, 10us, 9, nullptr}, {1, 2, 4, 8, 16, 32, 64, 128, 1}},
        {{PatternKind::Count, 0, 10us, 4, nullptr}, {0, 1, 2, 3}},
        {{PatternKind::Value, 0x3C, 10us, 2, nullptr}, {0x3C, 0x3C}},
    };
    for (const auto &[options, values] : cases) {
        pc.clearRecord();
        const GeneratorRun run = runPattern(port, options, waiter);
        EXPECT_TRUE(run.restored);
        std::vector<std::uint8_t> expected = values;
        expected.push_back(0xA5);
        EXPECT_EQ(writesTo(0x378), expected);
        EXPECT_EQ(pc.adapter(0x378).controlLatch(), 0xCB);
    }
    EXPECT_EQ(patternValue({PatternKind::Count, 0, 1ms, 0, nullptr}, 256 + 7), 7);
}

TEST_F(GeneratorsOnVirtualPc, SignalEndsAnEndlessRunWithTheLinesRestored)
{
    pc.setRecording(false);
    std::thread stopper([] {
        std::this_thread::sleep_for(50ms);
        std::raise(SIGTERM);
    });
    const int status = pulseCommand(port, "LPT1", {"AutoLF", "--width", "100us"}, out, err);
    stopper.join();
    EXPECT_EQ(status, 0);
    EXPECT_THAT(out.str(), StartsWith("pulse on pin 14 (AutoLF) of LPT1: 100.000 us every "
                                      "200.000 us, until Ctrl+C\n"));
    EXPECT_THAT(out.str(), HasSubstr("achieved period: mean "));
    EXPECT_THAT(out.str(), HasSubstr("stopped by signal " + std::to_string(SIGTERM)));
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(pc.adapter(0x378).controlLatch(), 0xCB);
    EXPECT_EQ(pc.adapter(0x378).dataLatch(), 0xA5);
}

TEST_F(GeneratorsOnVirtualPc, LostPortIsReported)
{
    VanishingPort vanishing(port, 5);
    EXPECT_EQ(patternCommand(vanishing, "LPT1", {"walk", "--step", "10us", "--count", "5"}, out, err),
              1);
    EXPECT_THAT(err.str(), HasSubstr("pattern: the port stopped answering"));
    EXPECT_THAT(err.str(), HasSubstr("pattern: the lines could not be put back as they were"));
}

TEST_F(GeneratorsOnVirtualPc, BadArgumentsExitTwoAndTouchNothing)
{
    const std::vector<std::vector<std::string>> pulses{
        {},
        {"1"},
        {"1", "--width"},
        {"10", "--width", "1ms"},
        {"18", "--width", "1ms"},
        {"Strobe", "Init", "--width", "1ms"},
        {"1", "--width", "1ms", "--period", "1ms"},
        {"1", "--width", "1"},
        {"1", "--width", "-1ms"},
        {"1", "--width", "2h"},
        {"1", "--width", "1ms", "--count", "0"},
        {"1", "--width", "1ms", "--count", "x"},
        {"1", "--width", "1ms", "--speed", "2"},
    };
    for (const auto &args : pulses) {
        err.str({});
        EXPECT_EQ(pulseCommand(port, "LPT1", args, out, err), 2) << ::testing::PrintToString(args);
        EXPECT_THAT(err.str(), StartsWith("pulse: "));
    }
    const std::vector<std::vector<std::string>> patterns{
        {}, {"zigzag"}, {"value=0x100"}, {"value="}, {"value=0xG1"}, {"walk", "count"},
        {"walk", "--step", "0ms"}, {"walk", "--count", "-3"},
    };
    for (const auto &args : patterns) {
        err.str({});
        EXPECT_EQ(patternCommand(port, "LPT1", args, out, err), 2) << ::testing::PrintToString(args);
        EXPECT_THAT(err.str(), StartsWith("pattern: "));
    }
    EXPECT_TRUE(pc.accesses().empty());
    EXPECT_EQ(out.str(), "");
}

TEST(OutputLines, ByNumberOrName)
{
    const std::vector<std::pair<const char *, std::optional<int>>> cases{
        {"1", 1}, {"9", 9}, {"14", 14}, {"17", 17}, {"strobe", 1}, {"AUTOLF", 14},
        {"SelectIn", 17}, {"DATA 3", 5}, {"data3", 5}, {"D7", 9}, {"d0", 2},
        {"10", std::nullopt}, {"18", std::nullopt}, {"0", std::nullopt}, {"Busy", std::nullopt},
        {"D8", std::nullopt}, {"", std::nullopt}, {"1x", std::nullopt},
    };
    for (const auto &[text, pin] : cases)
        EXPECT_EQ(parseOutputLine(text), pin) << text;
}

TEST(Durations, NumberAndUnit)
{
    std::string error;
    EXPECT_EQ(parseDuration("1ms", error), 1ms);
    EXPECT_EQ(parseDuration("2.5ms", error), 2500us);
    EXPECT_EQ(parseDuration("250us", error), 250us);
    EXPECT_EQ(parseDuration("250\xC2\xB5s", error), 250us);
    EXPECT_EQ(parseDuration("100ns", error), 100ns);
    EXPECT_EQ(parseDuration("3600s", error), 3600s);
    for (const char *bad : {"", "1", "ms", "1 ms", "0s", "0.1ns", "3601s", "1.2.3ms", "1e3us", ".ms"})
        EXPECT_FALSE(parseDuration(bad, error)) << bad;
    EXPECT_EQ(formatDuration(1500us), "1.500 ms");
    EXPECT_EQ(formatDuration(-12300ns), "-12.300 us");
}

TEST(Timing, MeanWorstAndPercentile)
{
    TimingStats stats(1ms);
    for (int i = 0; i < 98; ++i)
        stats.add(1ms);
    stats.add(1ms + 5us);
    stats.add(1ms - 40us);
    EXPECT_EQ(stats.count(), 100u);
    EXPECT_EQ(stats.mean(), 1ms - 350ns);
    EXPECT_EQ(stats.worstError(), 40us);
    EXPECT_EQ(stats.errorPercentile(0.98), 1us);
    EXPECT_EQ(stats.errorPercentile(0.99), 6us);
    EXPECT_EQ(stats.errorPercentile(1.0), 40us);
    stats.add(1s);
    EXPECT_EQ(stats.errorPercentile(1.0), 1s - 1ms);
}

} // namespace
