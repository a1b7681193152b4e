// Pulses and patterns on the virtual PC: the register writes they make, the
// levels they leave, their arguments, and how their timing is summed up.
#include "cli/engines/generators.h"
#include "acquisition/realtime.h"
#include "cli/engines/thread_policy.h"
#include "cli/commands/stop_request.h"
#include "cli/engines/timing_stats.h"
#include "cli_fixture.h"
#include "fake_clock.h"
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

// On a clock that moves only as the program looks at it or sleeps, held
// back where a test says: every figure is exact, whatever the machine.
class Generators : public CliTest {
protected:
    Generators()
    {
        pc.setTime(clock);
        port.setClock(clock);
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

    FakeClock clock;
    TLptPortConnection connection{pc};
    ConnectionPort port{connection, pc, ports::PortId::lpt(1)};
    DeadlineWaiter waiter{clock};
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

// Control is written to turn the lines to outputs only when they were
// inputs; the restore writes back what was found either way (from inputs,
// the floating pins' 0xFF).
TEST_F(Generators, PatternTurnsInputsToOutputsForTheRunOnly)
{
    struct Case {
        std::uint8_t control;
        std::vector<std::uint8_t> controlWrites;
        std::uint8_t dataFound;
    };
    const Case cases[] = {
        {0x24, {0x04, 0x24}, 0xFF},
        {0xCB, {0xCB}, 0xA5},
    };
    for (const Case &c : cases) {
        pc.adapter(0x378).write(0, 0xA5);
        pc.adapter(0x378).write(2, c.control);
        pc.clearRecord();
        const GeneratorRun run = runPattern(port, {PatternKind::Count, 0, 10us, 2, nullptr}, waiter);
        EXPECT_TRUE(run.restored);
        EXPECT_EQ(writesTo(0x37A), c.controlWrites) << int(c.control);
        EXPECT_EQ(writesTo(0x378), (std::vector<std::uint8_t>{0, 1, c.dataFound})) << int(c.control);
    }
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
    // The first edge comes two looks at the clock (100 ns each) after its
    // slot, the others one: the first period is 100 ns short.
    EXPECT_THAT(pulse.out, HasSubstr("\nachieved period: mean 49.967 us, shortest 49.900 us, "
                                     "longest 50.000 us"));
    EXPECT_THAT(pulse.out, HasSubstr("\nperiod kept: the mean 0.07% from the 50.000 us asked, within 1%\n"));
    CliResult pattern = run({"pattern", "value=0x3c", "--step", "10us", "--count", "2"});
    EXPECT_EQ(pattern.status, 0) << pattern.err;
    EXPECT_THAT(pattern.out, HasSubstr("pattern value=0x3c on d0-d7 of "));
    EXPECT_THAT(pattern.out, HasSubstr("\n2 steps"));
    EXPECT_THAT(pattern.out, HasSubstr("\nachieved step: mean "));
    EXPECT_THAT(pattern.out, HasSubstr("\nstep kept: the mean 1% from the 10.000 us asked, within 1%\n"));
    EXPECT_EQ(pc.adapter(0x378).dataLatch(), 0xA5);
    EXPECT_EQ(pc.adapter(0x378).controlLatch(), 0xCB);
}

// A run held back says what it did not keep, on standard error in one line
// and in its summary, and fails; --tolerance says how far the mean may
// stray. Held back for 5 ms, a 1 ms pulse comes late and the ones after it
// catch up by 20 us each, so the mean over 100 stays 3.4% long; held back
// for longer than 100 ms, the periods it covered are dropped.
TEST_F(Generators, ARunThatMissedItsIntervalSaysSoAndFails)
{
    pc.setRecording(false);
    const struct Case {
        std::vector<std::string> words;
        std::int64_t stallMicros; // at 50.3 ms into the run
        int status;
        const char *summary;
    } cases[] = {
        {{"pulse", "strobe", "--width", "500us", "--period", "1ms", "--count", "100"}, 0, 0,
         "period kept: the mean 0% from the 1.000 ms asked, within 1%\n"},
        {{"pulse", "strobe", "--width", "500us", "--period", "1ms", "--count", "100"}, 5000, 1,
         "period not kept: the mean 1.034 ms is 3.38% longer than the 1.000 ms asked, beyond 1%\n"},
        {{"pulse", "strobe", "--width", "500us", "--count", "100", "--period", "1ms",
          "--tolerance", "3.5%"},
         5000, 0, "period kept: the mean 3.38% from the 1.000 ms asked, within 3.5%\n"},
        {{"pulse", "d0", "--width", "500us", "--period", "1ms", "--count", "300"}, 150000, 1,
         "period not kept: 150 pulses dropped (the system held the program back), and the mean "},
        {{"pattern", "walk", "--step", "1ms", "--count", "100", "--tolerance", "0.5"}, 5000, 1,
         "step not kept: the mean 1.034 ms is 3.38% longer than the 1.000 ms asked, beyond 0.5%\n"},
        {{"pattern", "count", "--step", "1ms", "--count", "40"}, 0, 0,
         "step kept: the mean 0% from the 1.000 ms asked, within 1%\n"},
    };
    for (const Case &c : cases) {
        const std::string shown = ::testing::PrintToString(c.words);
        FakeClock held;
        held.stall(held.time() + 50300000, c.stallMicros * 1000);
        pc.setTime(held);
        const CliResult result = run(c.words);
        EXPECT_EQ(result.status, c.status) << shown << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.summary)) << shown << result.out;
        if (c.status == 0) {
            EXPECT_EQ(result.err, "") << shown;
            continue;
        }
        // One line, the summary's own words.
        const std::string said = result.err.substr(std::string("pinlamp-cli: ").size());
        EXPECT_THAT(result.err, StartsWith("pinlamp-cli: ")) << shown;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << result.err;
        EXPECT_THAT(result.out, HasSubstr("\n" + said)) << shown << result.out << result.err;
    }
    pc.setTime(clock);
}

TEST_F(Generators, ToleranceIsAPercentageAboveNothing)
{
    for (const char *bad : {"0", "-1", "101", "x", "1%%", "", "1e2", "%"}) {
        const CliResult result = run({"pulse", "strobe", "--width", "1ms", "--tolerance", bad});
        EXPECT_EQ(result.status, 2) << bad;
        EXPECT_THAT(result.err, HasSubstr("--tolerance takes a percentage above 0 and up to 100, "
                                          "as 1 or 0.5%, not '" + std::string(bad) + "'"))
            << result.err;
    }
    EXPECT_TRUE(pc.writes().empty());
    EXPECT_EQ(toleranceValue(std::nullopt), 0.01);
    EXPECT_EQ(toleranceValue(std::string("2.5%")), 0.025);
    EXPECT_EQ(toleranceValue(std::string("100")), 1.0);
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

// A run that went well on a port that goes as the lines are put back: the
// lines are left as the run made them, which is said, and the run fails.
TEST_F(CliTest, APortThatGoesAtTheRestoreIsSaidToBeLeftAsTheRunMadeIt)
{
    struct Case {
        std::vector<std::string> arguments;
        int writes; // the run's own, all of which reach the port
    };
    const Case cases[] = {
        {{"pattern", "walk", "--step", "20us", "--count", "3"}, 3},
        {{"pulse", "strobe", "--width", "20us", "--period", "50us", "--count", "2"}, 4},
        {{"send", "5", "--width", "1ms", "--gap", "1ms"}, 4},
    };
    for (const Case &c : cases) {
        const std::string shown = ::testing::PrintToString(c.arguments);
        PortGoneAfter gone;
        VirtualPc::configureDemo(gone);
        gone.setRecording(false);
        gone.writesLeft = c.writes;
        platform = &gone;
        const CliResult result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << shown << result.out << result.err;
        EXPECT_THAT(result.err, HasSubstr("pinlamp-cli: the lines of LPT1 (0x378) could not be "
                                          "put back as they were\n"))
            << shown << result.err;
        EXPECT_THAT(result.err, ::testing::Not(HasSubstr("stopped answering"))) << shown;
        // The restore's two writes, data and control, and nothing before them.
        EXPECT_EQ(gone.writesAfterGone, 2) << shown;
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
// early, its margin stays in bounds (none when it sleeps to the deadline),
// and a stop ends even an hour's wait.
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
            if (waiter.margin() != 0us) {
                EXPECT_GE(waiter.margin(), 20us);
                EXPECT_LE(waiter.margin(), 200us);
            }
        }
    }
    std::atomic<bool> stop{true};
    EXPECT_FALSE(waiter.waitUntil(Clock::now() + 1h, &stop));
}

DeadlineWaiter::Clock::time_point nanosOn(std::int64_t nanos)
{
    return DeadlineWaiter::Clock::time_point(std::chrono::nanoseconds(nanos));
}

// How a wait spends itself on a machine whose sleeps wake so late: close
// to the deadline and spinning the rest while they wake within 200 us,
// and a sleep to the deadline itself, spinning nothing, once they wake
// later than that; never early, whatever the wait.
TEST(DeadlineWaiterTest, SpinsOnlyWhereTheSleepsWakeCloseEnough)
{
    const struct Case {
        std::int64_t wakeLate; // nanoseconds
        std::int64_t margin;   // after the first sleep
        std::uint64_t spun;    // of 200 waits
    } cases[] = {
        {0, 20000, 200},       // 20 us for what the last 64 did not show
        {30000, 57500, 200},   // a quarter more, and 20 us
        {144000, 200000, 200}, // the most that still helps
        {145000, 0, 1},        // beyond it: the sleep is to the deadline
        {3000000, 0, 0},       // (the first wait's 200 us were not enough)
    };
    for (const Case &c : cases) {
        FakeClock clock;
        clock.wakeLateNanos = c.wakeLate;
        DeadlineWaiter waiter(clock);
        for (int wait = 0; wait < 200; ++wait) {
            const std::int64_t deadline = clock.time() + (wait % 2 ? 1000000 : 2500000);
            const std::uint64_t looks = clock.looks;
            ASSERT_TRUE(waiter.waitUntil(nanosOn(deadline)));
            if (wait == 0)
                continue;
            EXPECT_EQ(waiter.margin().count(), c.margin) << c.wakeLate;
            EXPECT_EQ(clock.lastSleep, deadline - c.margin) << c.wakeLate;
            if (c.margin > 0) {
                // Woken before the deadline, and spun to it, a look every 100 ns.
                EXPECT_EQ(clock.time(), deadline + 100) << c.wakeLate;
                EXPECT_EQ(clock.looks - looks, static_cast<std::uint64_t>(2 + (c.margin - c.wakeLate) / 100))
                    << c.wakeLate;
            } else {
                EXPECT_EQ(clock.time(), deadline + c.wakeLate + 100) << c.wakeLate;
                EXPECT_EQ(clock.looks - looks, 2u) << c.wakeLate;
            }
        }
        EXPECT_EQ(waiter.counts().waits, 200u);
        EXPECT_EQ(waiter.counts().spun, c.spun) << c.wakeLate;
        EXPECT_EQ(waiter.counts().spinsFailed, c.wakeLate > 200000 ? 1u : 0u) << c.wakeLate;
    }
}

// A spinning wait that fails (its spin held back, the processor taken
// away mid-spin, or its sleep woken long after the deadline) sends the
// next 64 waits to sleep until their deadline; spinning is then tried
// again. A failure within 1024 spinning waits of the last rests twice as
// long as the last (4096 waits at most), a rarer one 64 waits again.
TEST(DeadlineWaiterTest, ASpinningWaitThatFailsRestsTheSpinning)
{
    FakeClock clock;
    clock.wakeLateNanos = 10000;
    DeadlineWaiter waiter(clock);
    enum Held { No, InTheSpin, InTheSleep };
    const auto waitOnce = [&](Held held) {
        const std::int64_t deadline = clock.time() + 1000000;
        if (held == InTheSpin)
            clock.stall(deadline - 10000, 300000);
        if (held == InTheSleep) // woken 250 us after the deadline
            clock.stall(deadline - 100000, 350000);
        EXPECT_TRUE(waiter.waitUntil(nanosOn(deadline)));
        return deadline;
    };
    const auto rests = [&](int waits) {
        for (int wait = 0; wait < waits; ++wait) {
            EXPECT_EQ(waiter.margin(), 0us) << wait << " of " << waits;
            EXPECT_EQ(clock.lastSleep, waitOnce(No)) << wait << " of " << waits;
        }
        EXPECT_EQ(waiter.margin(), 32500ns) << waits;
    };
    for (int wait = 0; wait < 10; ++wait)
        waitOnce(No);
    EXPECT_EQ(waiter.margin(), 32500ns);
    waitOnce(InTheSpin);
    EXPECT_EQ(waiter.counts().spinsFailed, 1u);
    rests(64);
    waitOnce(InTheSleep);
    EXPECT_EQ(waiter.counts().spinsFailed, 2u);
    rests(128);
    for (const int rest : {256, 512, 1024, 2048, 4096, 4096}) {
        for (int wait = 0; wait < 100; ++wait)
            waitOnce(No);
        waitOnce(InTheSpin);
        rests(rest);
    }
    for (int wait = 0; wait < 1023; ++wait)
        waitOnce(No);
    waitOnce(InTheSleep);
    rests(64);
    // A wait held back no longer than 200 us after its deadline is no failure.
    const std::uint64_t failed = waiter.counts().spinsFailed;
    clock.stall(clock.time() + 1000000 - 100000, 250000);
    waitOnce(No);
    EXPECT_EQ(waiter.counts().spinsFailed, failed);
    EXPECT_EQ(waiter.margin(), 32500ns);
}

// What a thread in the real-time mode learns of itself, on this system;
// in a thread of its own, since the mode is the thread's.
struct SeenFromAThread {
    bool before = false, within = false, after = false, entered = false;
    std::string refusal;
};

template <typename Within>
SeenFromAThread inTheRealtimeMode(Within within)
{
    SeenFromAThread seen;
    std::thread thread([&] {
        seen.before = runsInRealTime();
        {
            const auto mode = acquisition::enterRealtime();
            seen.entered = mode->entered();
            seen.refusal = mode->result().refusal;
            seen.within = runsInRealTime();
            if (seen.entered)
                within();
        }
        seen.after = runsInRealTime();
    });
    thread.join();
    return seen;
}

TEST(ThreadPolicy, AThreadInTheRealtimeModeKnowsItIs)
{
    const SeenFromAThread seen = inTheRealtimeMode([] {});
    EXPECT_FALSE(seen.before);
    EXPECT_FALSE(seen.after);
    if (!seen.entered)
        GTEST_SKIP() << "this system refuses the real-time mode: " << seen.refusal;
    EXPECT_TRUE(seen.within);
}

// A real-time thread spins the margins its sleeps ask for up to 500 us,
// and that much where they ask for more, and a spin that failed rests
// nothing; an ordinary thread stops spinning beyond 200 us.
TEST(DeadlineWaiterTest, ARealtimeThreadSpinsLongerMarginsAndNeverRests)
{
    struct Row {
        std::int64_t wakeLateNanos;
        std::chrono::nanoseconds ordinary, realtime; // the margin after ten waits
    };
    const Row rows[] = {
        {10000, 32500ns, 32500ns},
        {300000, 0ns, 395000ns},
        {900000, 0ns, 500000ns},
    };
    const auto margins = [](const Row &row, bool heldInTheSpin) {
        FakeClock clock;
        clock.wakeLateNanos = row.wakeLateNanos;
        DeadlineWaiter waiter(clock);
        for (int wait = 0; wait < 10; ++wait)
            EXPECT_TRUE(waiter.waitUntil(nanosOn(clock.time() + 2000000)));
        const std::chrono::nanoseconds margin = waiter.margin();
        if (heldInTheSpin && margin > 0ns) {
            const std::uint64_t failed = waiter.counts().spinsFailed;
            const std::int64_t deadline = clock.time() + 2000000;
            clock.stall(deadline - 5000, 300000);
            EXPECT_TRUE(waiter.waitUntil(nanosOn(deadline)));
            EXPECT_EQ(waiter.counts().spinsFailed, failed + 1);
        }
        return std::make_pair(margin, waiter.margin());
    };
    for (const Row &row : rows) {
        const auto ordinary = margins(row, false);
        EXPECT_EQ(ordinary.first, row.ordinary) << row.wakeLateNanos;
        std::pair<std::chrono::nanoseconds, std::chrono::nanoseconds> realtime;
        const SeenFromAThread seen = inTheRealtimeMode([&] { realtime = margins(row, true); });
        if (!seen.entered)
            GTEST_SKIP() << "this system refuses the real-time mode: " << seen.refusal;
        EXPECT_EQ(realtime.first, row.realtime) << row.wakeLateNanos;
        EXPECT_EQ(realtime.second, row.realtime) << row.wakeLateNanos << ": rested after a failed spin";
    }
}

// Waits of 50 us one after another are spun whole. A real-time thread
// gives the CPU back for a moment after each slice of spinning (under this
// system's throttling of real-time threads), and is no later for it than
// the break; an ordinary thread spins on.
TEST(DeadlineWaiterTest, ARealtimeThreadThatSpinsOnTakesBreaks)
{
    const acquisition::SpinBudget budget(acquisition::realtimeThrottling());
    struct Spun {
        std::uint64_t sleeps = 0;
        std::int64_t latestNanos = 0;
    };
    const auto spin = [] {
        FakeClock clock;
        DeadlineWaiter waiter(clock);
        Spun spun;
        std::int64_t deadline = clock.time();
        for (int wait = 0; wait < 200; ++wait) { // 10 ms
            deadline += 50000;
            EXPECT_TRUE(waiter.waitUntil(nanosOn(deadline)));
            spun.latestNanos = std::max(spun.latestNanos, clock.time() - deadline);
        }
        spun.sleeps = clock.sleeps;
        return spun;
    };
    const Spun ordinary = spin();
    EXPECT_EQ(ordinary.sleeps, 0u);
    Spun realtime;
    const SeenFromAThread seen = inTheRealtimeMode([&] { realtime = spin(); });
    if (!seen.entered)
        GTEST_SKIP() << "this system refuses the real-time mode: " << seen.refusal;
    if (budget.sliceMicros() == 0)
        GTEST_SKIP() << "this system does not throttle real-time threads";
    const std::uint64_t slices = 10000 / static_cast<std::uint64_t>(budget.sliceMicros() + budget.breakMicros());
    EXPECT_GE(realtime.sleeps, slices);
    EXPECT_LE(realtime.sleeps, slices + 1);
    EXPECT_LE(realtime.latestNanos, budget.breakMicros() * 1000 + 1000);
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
