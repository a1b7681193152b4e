// latency: the measuring loop in scripted time on the virtual PC, and the
// whole command with its refusals, verdicts and formats.
#include "cli/commands/common.h"
#include "cli/engines/latency.h"
#include "homes/virtual/scenario.h"
#include "lptio/lptio.h"
#include "system/system.h"

#include "cli_fixture.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <deque>
#include <map>
#include <regex>
#include <set>

using namespace pinlamp;
using namespace pinlamp::cli;
using namespace std::chrono;
using ::testing::HasSubstr;
using pinlamp::cli::clitest::CliResult;
using pinlamp::cli::clitest::CliTest;

namespace {

// std::regex: gtest's own regular expressions differ from system to system.
MATCHER_P(Finds, pattern, std::string("contains a match of ") + pattern)
{
    return std::regex_search(std::string(arg), std::regex(pattern));
}


// Each wake-up comes as late as the script says; every look at the clock
// costs 100 ns. With `stopAt`, the stop comes during that wait (counted
// from 1), and time stands still from then on. A stall holds the program
// back: the first look at or past its time comes that much later.
class ScriptedClock : public ports::Clock, public LatencyWaits {
public:
    std::deque<nanoseconds> lateness;
    std::int64_t time = duration_cast<nanoseconds>(hours(2)).count();
    int stopAt = 0;
    std::map<std::int64_t, std::int64_t> stalls; // at, for how long (ns)

    std::int64_t nanos() override
    {
        if (stopAt == 0 || waits < stopAt)
            time += 100;
        if (const auto it = stalls.begin(); it != stalls.end() && time >= it->first) {
            time += it->second;
            stalls.erase(it);
        }
        return time;
    }
    std::int64_t micros() override { return nanos() / 1000; }
    void sleepUntil(std::int64_t micros) override { time = std::max(time, micros * 1000); }
    bool until(std::int64_t deadline, const std::atomic<bool> *) override
    {
        if (++waits == stopAt)
            return false;
        nanoseconds late{0};
        if (!lateness.empty()) {
            late = lateness.front();
            lateness.pop_front();
        }
        time = std::max(time, deadline + late.count());
        return true;
    }

private:
    int waits = 0;
};

struct Measured {
    LatencyRun run;
    std::vector<virtualpc::RegisterAccess> writes;
    std::uint8_t dataAfter = 0;
};

Measured measureOn(const char *scenario, LatencyOptions options, ScriptedClock &clock)
{
    virtualpc::VirtualPc pc;
    std::string error;
    EXPECT_TRUE(virtualpc::configureScenario(pc, scenario, error)) << error;
    const auto system = sys::borrowVirtualPc(pc, pc);
    ports::Opened opened = system->openPort(ports::PortId::lpt(1));
    EXPECT_TRUE(opened.port->write(ports::Register::Data, 0x5A));
    pc.clearRecord();
    Measured measured{measureLatency(*opened.port, options, clock, clock), {}, 0};
    measured.writes = pc.writes();
    measured.dataAfter = pc.busRead(0x378);
    return measured;
}

TEST(LatencyLoop, TimesEachWakeUpAndWriteAndPutsTheDataBack)
{
    ScriptedClock clock;
    for (int i = 0; i < 100; ++i)
        clock.lateness.push_back(i == 50 ? 30us : 2us);
    LatencyOptions options;
    options.period = 1ms;
    options.duration = 100ms;
    const Measured measured = measureOn("demo", options, clock);
    const LatencyRun &run = measured.run;
    EXPECT_EQ(run.wakeups, 100u);
    EXPECT_EQ(run.skipped, 0u);
    // The lateness as scripted, and the clock's own look after the wake-up.
    EXPECT_DOUBLE_EQ(run.lateness.percentileMicros(0.5), 2.1);
    EXPECT_DOUBLE_EQ(run.lateness.percentileMicros(0.99), 2.1);
    EXPECT_DOUBLE_EQ(run.lateness.maxMicros(), 30.1);
    EXPECT_DOUBLE_EQ(run.write.maxMicros(), 0.1);
    EXPECT_EQ(run.readback.count(), 0u);
    EXPECT_TRUE(run.restored);
    // Without the loopback the value found goes back on every time: no line
    // moves, and no other register is written.
    for (const auto &write : measured.writes) {
        EXPECT_EQ(write.address, 0x378);
        EXPECT_EQ(write.value, 0x5A);
    }
    EXPECT_EQ(measured.dataAfter, 0x5A);
    const std::vector<std::uint64_t> histogram = run.lateness.histogram();
    EXPECT_EQ(histogram[2], 99u) << "2 to 5 us";
    EXPECT_EQ(histogram[5], 1u) << "20 to 50 us";
}

TEST(LatencyLoop, WithTheLoopbackDataZeroFlipsAndReadsBackOnError)
{
    struct Row {
        const char *scenario;
        std::uint64_t unanswered;
    };
    // An input that floats high is no wire, though it reads high after
    // every other write.
    const Row rows[] = {{"demo", 0}, {"no-plug", 100}, {"demo,open:15", 100},
                        {"demo,stuck:15=0", 100}};
    for (const Row &row : rows) {
        ScriptedClock clock;
        LatencyOptions options;
        options.period = 2ms;
        options.duration = 200ms;
        options.loopback = true;
        const Measured measured = measureOn(row.scenario, options, clock);
        EXPECT_EQ(measured.run.wakeups, 100u) << row.scenario;
        EXPECT_EQ(measured.run.unanswered, row.unanswered) << row.scenario;
        EXPECT_EQ(measured.run.readback.count(), 100u - row.unanswered) << row.scenario;
        EXPECT_EQ(measured.dataAfter, 0x5A) << row.scenario;
        std::set<int> values;
        for (const auto &write : measured.writes)
            values.insert(write.value);
        EXPECT_EQ(values, (std::set<int>{0x5A, 0x5B})) << row.scenario;
    }
}

// A readback is timed from the write's start to the end of the first read
// that saw the level; when the system held the program back while it
// watched for longer than that can be vouched for, the write is neither
// timed nor blamed on the wire. The stall comes on the second wake-up, at
// a time after it: 350 ns falls after the write, before the first read of
// Error; 450 ns between that read and its look at the clock; 300 us while
// the watch goes on without a plug.
TEST(LatencyLoop, AReadbackTheSystemHeldBackIsNotTimed)
{
    struct Row {
        const char *scenario;
        std::int64_t stallAt;  // ns after the second wake-up's time; 0: none
        std::int64_t stallFor; // ns
        std::uint64_t timed, untimed, unanswered, skipped;
        double longestMicros[2]; // the longest readback timed, from and to
    };
    const Row rows[] = {
        {"demo", 0, 0, 4, 0, 0, 0, {0.1, 1.0}},
        {"demo", 350, 50000, 4, 0, 0, 0, {50.0, 51.0}}, // within the resolution: timed whole
        {"demo", 350, 500000, 3, 1, 0, 0, {0.1, 1.0}},
        {"demo", 450, 500000, 3, 1, 0, 0, {0.1, 1.0}},
        {"no-plug", 0, 0, 0, 0, 4, 0, {0.0, 0.0}},
        {"no-plug", 300000, 400000, 0, 1, 3, 0, {0.0, 0.0}},
        // Past the watch's end, and past the next wake-up's time.
        {"no-plug", 300000, 2000000, 0, 1, 2, 1, {0.0, 0.0}},
    };
    for (const Row &row : rows) {
        ScriptedClock clock;
        const std::int64_t start = clock.time + 100; // the run's first look
        if (row.stallFor)
            clock.stalls[start + 4000000 + row.stallAt] = row.stallFor;
        LatencyOptions options;
        options.period = 2ms;
        options.duration = 8ms;
        options.loopback = true;
        const LatencyRun run = measureOn(row.scenario, options, clock).run;
        const std::string where = std::string(row.scenario) + " stalled at " +
                                  std::to_string(row.stallAt) + " ns for " +
                                  std::to_string(row.stallFor) + " ns";
        EXPECT_EQ(run.readback.count(), row.timed) << where;
        EXPECT_EQ(run.untimed, row.untimed) << where;
        EXPECT_EQ(run.unanswered, row.unanswered) << where;
        EXPECT_EQ(run.skipped, row.skipped) << where;
        EXPECT_EQ(run.wakeups, 4u - row.skipped) << where;
        EXPECT_GE(run.readback.maxMicros(), row.longestMicros[0]) << where;
        EXPECT_LE(run.readback.maxMicros(), row.longestMicros[1]) << where;
        EXPECT_TRUE(run.restored) << where;
    }
}

TEST(LatencyLoop, AHoldUpLongerThanAPeriodSkipsTimesInsteadOfABurst)
{
    ScriptedClock clock;
    clock.lateness = {0us, 0us, 5500us};
    LatencyOptions options;
    options.period = 1ms;
    options.duration = 20ms;
    const LatencyRun run = measureOn("demo", options, clock).run;
    EXPECT_EQ(run.skipped, 5u);
    EXPECT_EQ(run.wakeups, 15u);
    EXPECT_DOUBLE_EQ(run.lateness.maxMicros(), 5500.1);
}

TEST(LatencyLoop, AStopEndsTheRunAtTheTimeItCame)
{
    ScriptedClock clock;
    clock.stopAt = 11;
    LatencyOptions options;
    options.period = 1ms;
    options.duration = 60s;
    const LatencyRun stopped = measureOn("demo", options, clock).run;
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.wakeups, 10u);
    // Ten periods and the looks at the clock after the tenth wake-up.
    EXPECT_GE(stopped.elapsed, 10ms);
    EXPECT_LE(stopped.elapsed, 10ms + 1us);

    ScriptedClock whole;
    options.duration = 20ms;
    const LatencyRun run = measureOn("demo", options, whole).run;
    EXPECT_FALSE(run.stopped);
    EXPECT_EQ(run.elapsed, 20ms);
}

// The verdict against the limit as the user gives it, to the nanosecond;
// and of a run that a stop cut short.
TEST(LatencyVerdicts, AgainstTheLimitAsGiven)
{
    struct Row {
        nanoseconds late; // every wake-up; the look at the clock adds 100 ns
        int stopAt;
        const char *limit;
        LatencyVerdict verdict;
    };
    const Row rows[] = {
        {1500ns, 0, "1.9us", LatencyVerdict::Within},
        {1500ns, 0, "1.5us", LatencyVerdict::Beyond},
        {1850ns, 0, "1.9us", LatencyVerdict::Beyond},
        {400ns, 0, "0.5us", LatencyVerdict::Within},
        {400ns, 0, "0.0004ms", LatencyVerdict::Beyond},
        {2us, 11, "20us", LatencyVerdict::Unknown},
        {30us, 11, "20us", LatencyVerdict::Beyond},
        {2us, 1, "20us", LatencyVerdict::NothingMeasured},
    };
    for (const Row &row : rows) {
        ScriptedClock clock;
        clock.stopAt = row.stopAt;
        for (int i = 0; i < 20; ++i)
            clock.lateness.push_back(row.late);
        LatencyOptions options;
        options.period = 1ms;
        options.duration = 20ms;
        const auto limit = parseDurationNanos(row.limit);
        ASSERT_TRUE(limit) << row.limit;
        const LatencyRun run = measureOn("demo", options, clock).run;
        EXPECT_EQ(latencyVerdict(run, nanoseconds(*limit)), row.verdict)
            << row.late.count() << " ns late, limit " << row.limit << ", stop at " << row.stopAt;
    }
}

TEST(LatencyStats, PercentilesToATenthOfAMicrosecond)
{
    LatencyStats stats;
    for (int i = 1; i <= 1000; ++i)
        stats.add(nanoseconds(i * 1000));
    EXPECT_DOUBLE_EQ(stats.percentileMicros(0.5), 500.0);
    EXPECT_DOUBLE_EQ(stats.percentileMicros(0.99), 990.0);
    EXPECT_DOUBLE_EQ(stats.percentileMicros(0.999), 999.0);
    EXPECT_DOUBLE_EQ(stats.percentileMicros(0.9995), 1000.0);
    EXPECT_DOUBLE_EQ(stats.maxMicros(), 1000.0);
    stats.add(seconds(1)); // beyond the bins: counted, and the longest
    EXPECT_DOUBLE_EQ(stats.maxMicros(), 1e6);
    EXPECT_EQ(stats.histogram().back(), 1u);
}

class LatencyCommand : public CliTest {};

TEST_F(LatencyCommand, VerdictsAndTheirExitStatus)
{
    pc.setRecording(false);
    struct Row {
        std::vector<std::string> words;
        int status;
        const char *said;
    };
    const Row rows[] = {
        {{"--limit", "1h"}, 0, "keeps time: every wake-up within 3600000000.0 us"},
        {{"--limit", "0us"}, 1, "does not keep time: a wake-up "},
        {{"--limit", "1h", "--loopback"}, 0, "read back on pin 15 after "},
    };
    for (const Row &row : rows) {
        std::vector<std::string> words = {"latency", "--for", "50ms", "--period", "1ms"};
        words.insert(words.end(), row.words.begin(), row.words.end());
        const CliResult result = run(words);
        EXPECT_EQ(result.status, row.status) << row.said << "\n" << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr(row.said));
        EXPECT_THAT(result.out, HasSubstr("methods: On the virtual PC, waking every 1.000 ms for "
                                          "50.000 ms ("));
    }
}

TEST_F(LatencyCommand, TheLimitKeepsItsFraction)
{
    pc.setRecording(false);
    const CliResult text = run({"latency", "--for", "5ms", "--limit", "1.9us"});
    EXPECT_THAT(text.out, Finds("(within|beyond) 1\\.9 us\n"));
    const CliResult json = run({"latency", "--for", "5ms", "--limit", "0.25us", "--format", "json"});
    EXPECT_DOUBLE_EQ(Json::parse(json.out)["limit_us"].get<double>(), 0.25);
}

// A platform that takes a Ctrl+C once the data register has been written
// `writesLeft` times, as a user's would come mid-run.
class StopAfterWrites : public virtualpc::VirtualPc {
public:
    int writesLeft = 0;
    bool DeviceIoControl(Handle device, std::uint32_t code, void *in, std::uint32_t inSize,
                         void *out, std::uint32_t outSize, std::uint32_t *returned,
                         void *overlapped) override
    {
        if (code == IOCTL_WRITE_PORTS && inSize >= 2 &&
            static_cast<std::uint8_t *>(in)[0] == (LPT_378 | REG_DATA) && --writesLeft == 0) {
#ifdef _WIN32
            stopFlag().store(true); // what the console's Ctrl+C handler does
#else
            std::raise(SIGINT);
#endif
        }
        return VirtualPc::DeviceIoControl(device, code, in, inSize, out, outSize, returned,
                                          overlapped);
    }
};

TEST_F(LatencyCommand, AStoppedRunReportsTheTimeItRanAndNoVerdict)
{
    for (const char *format : {"text", "json"}) {
        StopAfterWrites stopping;
        virtualpc::VirtualPc::configureDemo(stopping);
        stopping.setRecording(false);
        stopping.writesLeft = 20;
        platform = &stopping;
        const CliResult result =
            run({"latency", "--for", "60s", "--limit", "1h", "--format", format});
        EXPECT_EQ(result.status, 1) << format << ": " << result.out << result.err;
        if (std::string(format) == "text") {
            // A busy machine may hold the run back: skipped times come between.
            EXPECT_THAT(result.out, Finds("20 wake-ups every 1\\.000 ms, (.*, )?stopped after "
                                          "[0-9.]+ m?s of 60\\.000 s\n"));
            EXPECT_THAT(result.out, Finds("\nnot known: stopped after [0-9.]+ m?s of the 60\\.000 s "
                                          "asked, every wake-up so far within 3600000000\\.0 us\n"));
            EXPECT_THAT(result.out, Finds("waking every 1\\.000 ms for [0-9.]+ m?s \\(20 wake-ups\\)"));
            EXPECT_THAT(result.out, ::testing::Not(HasSubstr("keeps time")));
        } else {
            const Json object = Json::parse(result.out);
            EXPECT_EQ(object["verdict"], "unknown");
            EXPECT_TRUE(object.value("stopped", false));
            EXPECT_EQ(object["wakeups"], 20);
            EXPECT_GE(object["duration_us"].get<double>(), 20000);
            EXPECT_LT(object["duration_us"].get<double>(), 60e6);
        }
    }
}

TEST_F(LatencyCommand, TheLoopbackWithoutAPlugSaysSo)
{
    std::string error;
    ASSERT_TRUE(virtualpc::configureScenario(pc, "no-plug", error));
    const CliResult result = run({"latency", "--for", "10ms", "--limit", "1h", "--loopback"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("never read back on pin 15 (Error): is the loopback plug in?"));
}

TEST_F(LatencyCommand, APortInInputModeIsRefusedWithoutYes)
{
    pc.busWrite(0x37A, 0x24);
    pc.busWrite(0x378, 0x33);
    pc.clearRecord();
    const CliResult refused = run({"latency", "--for", "10ms"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("LPT1 (0x378) is in input mode"));
    EXPECT_TRUE(pc.writes().empty());

    const CliResult done = run({"latency", "--for", "10ms", "--limit", "1h", "--yes"});
    EXPECT_EQ(done.status, 0) << done.err;
    // Outputs for the run, then control as it was, after the data (which a
    // port in input mode reads from the pins: nothing drives them here).
    const auto writes = pc.writes();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes.front(), (virtualpc::RegisterAccess{true, 0x37A, 0x04}));
    EXPECT_EQ(writes[writes.size() - 2].address, 0x378);
    EXPECT_EQ(writes.back(), (virtualpc::RegisterAccess{true, 0x37A, 0x24}));
}

TEST_F(LatencyCommand, TheJsonAndTheCsv)
{
    pc.setRecording(false);
    const CliResult json = run({"latency", "--for", "20ms", "--loopback", "--limit", "1h",
                                "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json object = Json::parse(json.out);
    for (const char *measure : {"lateness_us", "write_us", "readback_us"}) {
        for (const char *key : {"p50", "p99", "p999", "max"})
            EXPECT_TRUE(object[measure][key].is_number()) << measure << " " << key;
        EXPECT_EQ(object[measure]["histogram"].size(), kHistogramEdges.size()) << measure;
    }
    EXPECT_TRUE(object["readbacks_untimed"].is_number_unsigned());
    EXPECT_EQ(object["verdict"], "within");
    EXPECT_THAT(object["sentence"].get<std::string>(), HasSubstr("LPT1 (0x378)"));

    const CliResult plain = run({"latency", "--for", "20ms", "--limit", "1h", "--format", "json"});
    EXPECT_FALSE(Json::parse(plain.out).contains("readback_us"));
    EXPECT_FALSE(Json::parse(plain.out).contains("readbacks_untimed"));

    const CliResult csv = run({"latency", "--for", "20ms", "--limit", "1h", "--format", "csv"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_THAT(csv.out, ::testing::StartsWith("measure,count,p50_us,p99_us,p999_us,max_us,us_0-1,"));
    EXPECT_THAT(csv.out, Finds("\nlateness,[0-9]+,"));
    EXPECT_THAT(csv.out, Finds("\nwrite,[0-9]+,"));
    EXPECT_THAT(csv.err, HasSubstr("keeps time"));
}

TEST_F(LatencyCommand, WrongWordsAreRefusedBeforeThePort)
{
    const std::vector<std::vector<std::string>> rows = {
        {"latency", "--for", "0"},         {"latency", "--period", "fast"},
        {"latency", "--limit", "soon"},    {"latency", "--format", "vcd"},
        {"latency", "--for", "1ms", "--period", "2ms"},
    };
    for (const auto &words : rows) {
        const CliResult result = run(words);
        EXPECT_EQ(result.status, 2) << words[1];
        EXPECT_EQ(systemsOpened, 0) << words[1];
    }
}

} // namespace
