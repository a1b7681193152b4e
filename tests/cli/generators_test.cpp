// Pulses and patterns on the virtual PC: the register writes they make, the
// levels they leave, their arguments, and how their timing is summed up.
#include "cli/engines/generators.h"
#include "cli/commands/stop_request.h"
#include "cli/engines/timing_stats.h"
#include "cli_fixture.h"
#include "port_doubles.h"

#include "lptio/connection_port.h"
#include "homes/virtual/virtual_pc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace pinlamp;
using namespace pinlamp::cli;
using namespace pinlamp::virtualpc;
using namespace std::chrono_literals;
using pinlamp::cli::clitest::CliResult;
using pinlamp::cli::clitest::CliTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class Generators : public CliTest {
protected:
    Generators()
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

    TLptPortConnection connection{pc};
    ConnectionPort port{connection, pc, ports::PortId::lpt(1)};
    DeadlineWaiter waiter;
};

TEST_F(Generators, PulseFlipsTheLineAwayFromItsLevelAndBack)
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

TEST_F(Generators, PulseOnADataLineTurnsTheLinesToOutputsForTheRun)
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

TEST_F(Generators, PatternsPutTheirValuesOnTheDataLines)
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

TEST_F(Generators, PortThatGoesAwayIsNotRestoredAndSaysSo)
{
    for (const int accesses : {0, 1, 5}) {
        VanishingPort vanishing(port, accesses);
        const GeneratorRun run = runPattern(vanishing, {PatternKind::Walk, 0, 10us, 5, nullptr}, waiter);
        EXPECT_TRUE(run.portLost) << accesses;
        EXPECT_FALSE(run.restored) << accesses;
    }
}

TEST_F(Generators, CommandsRunToTheirCountAndReport)
{
    pc.setRecording(false);
    CliResult pulse = run({"pulse", "d3", "--width", "20us", "--period=50us", "--count", "4"});
    EXPECT_EQ(pulse.status, 0) << pulse.err;
    EXPECT_THAT(pulse.out, StartsWith("pulse on pin 5 (DATA 3) of "));
    // How many periods a loaded machine drops varies; the count does not.
    EXPECT_THAT(pulse.out, HasSubstr(": 20.000 us every 50.000 us\n4 pulses"));
    EXPECT_THAT(pulse.out, HasSubstr("\nachieved period: mean "));
    EXPECT_THAT(pulse.out, HasSubstr("99% within "));
    CliResult pattern = run({"pattern", "value=0x3c", "--step", "10us", "--count", "2"});
    EXPECT_EQ(pattern.status, 0) << pattern.err;
    EXPECT_THAT(pattern.out, HasSubstr("pattern value=0x3c on d0-d7 of "));
    EXPECT_THAT(pattern.out, HasSubstr("\n2 steps"));
    EXPECT_THAT(pattern.out, HasSubstr("\nachieved step: mean "));
    EXPECT_EQ(pc.adapter(0x378).dataLatch(), 0xA5);
    EXPECT_EQ(pc.adapter(0x378).controlLatch(), 0xCB);
}

// The virtual PC's driver device goes away after so many write requests,
// as a port unbound mid-run does. They are counted from the first read of
// LPT1's control register, which a generator makes to save the port before
// it writes anything (whatever opening the port did before).
class PortGoneAfter : public VirtualPc {
public:
    int writesLeft = 0;
    int writesAfterGone = 0; // the one that failed first among them
    bool DeviceIoControl(Handle device, std::uint32_t code, void *in, std::uint32_t inSize,
                         void *out, std::uint32_t outSize, std::uint32_t *returned,
                         void *overlapped) override
    {
        const auto *pairs = static_cast<const std::uint8_t *>(in);
        for (std::uint32_t i = 0; code == IOCTL_READ_PORTS && i + 1 < inSize; i += 2)
            armed = armed || pairs[i] == (LPT_378 | REG_CONTROL);
        if (armed && code == IOCTL_WRITE_PORTS && writesLeft-- <= 0) {
            removeDevice();
            ++writesAfterGone;
        }
        return VirtualPc::DeviceIoControl(device, code, in, inSize, out, outSize, returned,
                                          overlapped);
    }

private:
    bool armed = false;
};

// Whether the port goes at once, mid-pulse or between pulses, and however
// long the run was to be: it stops there, says so once, and exits 1.
TEST_F(CliTest, GeneratorOnAPortThatGoesStopsAtTheFirstFailedWriteAndSaysSoOnce)
{
    const std::vector<std::string> commands[] = {
        {"pulse", "strobe", "--width", "20us", "--period", "50us"},
        {"pulse", "d0", "--width", "20us", "--period", "50us", "--count", "1000"},
        {"pattern", "walk", "--step", "20us"},
        {"pattern", "count", "--step", "20us", "--count", "1000"},
    };
    for (const auto &arguments : commands) {
        for (const int writes : {0, 1, 2, 7}) {
            const std::string shown = ::testing::PrintToString(arguments) + " after " +
                                      std::to_string(writes) + " writes";
            PortGoneAfter gone;
            VirtualPc::configureDemo(gone);
            gone.setRecording(false);
            gone.writesLeft = writes;
            platform = &gone;
            const CliResult result = run(arguments);
            EXPECT_EQ(result.status, 1) << shown << result.out << result.err;
            EXPECT_EQ(result.err, "pinlamp-cli: LPT1 (0x378) stopped answering: error 1167: the "
                                  "device is not connected\n")
                << shown;
            EXPECT_THAT(result.out, ::testing::Not(HasSubstr(", stopped"))) << shown;
            // The failed write, and at most the two of the attempt to restore.
            EXPECT_LE(gone.writesAfterGone, 3) << shown;
        }
    }
}

TEST_F(Generators, SignalEndsAnEndlessRunWithTheLinesRestored)
{
    pc.setRecording(false);
    std::thread stopper([] {
        std::this_thread::sleep_for(50ms);
#ifdef _WIN32
        stopFlag().store(true); // what the console's Ctrl+C handler does
#else
        std::raise(SIGTERM);
#endif
    });
    const CliResult result = run({"pulse", "autolf", "--width", "100us"});
    stopper.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("100.000 us every 200.000 us, until Ctrl+C\n"));
    EXPECT_THAT(result.out, HasSubstr(", stopped\nachieved period: mean "));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(pc.adapter(0x378).controlLatch(), 0xCB);
    EXPECT_EQ(pc.adapter(0x378).dataLatch(), 0xA5);
}

// Whatever the margin this machine's sleeps call for, a wait never ends
// early, its margin stays in bounds, and a stop ends even an hour's wait.
TEST(DeadlineWaiterTest, NeverEndsBeforeItsDeadline)
{
    using Clock = DeadlineWaiter::Clock;
    DeadlineWaiter waiter;
    EXPECT_EQ(waiter.margin(), 200us);
    for (int round = 0; round < 20; ++round) {
        for (const Clock::duration wait : {Clock::duration{0us}, Clock::duration{50us},
                                           Clock::duration{300us}, Clock::duration{3ms}}) {
            const Clock::time_point deadline = Clock::now() + wait;
            EXPECT_TRUE(waiter.waitUntil(deadline));
            EXPECT_GE(Clock::now(), deadline);
            EXPECT_GE(waiter.margin(), 20us);
            EXPECT_LE(waiter.margin(), 2ms);
        }
    }
    std::atomic<bool> stop{true};
    EXPECT_FALSE(waiter.waitUntil(Clock::now() + 1h, &stop));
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
    EXPECT_EQ(formatDuration(1500us), "1.500 ms");
    EXPECT_EQ(formatDuration(-12300ns), "-12.300 us");
}

} // namespace
