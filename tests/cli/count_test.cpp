// count: the edge counting loop on the virtual PC in simulated time, where
// rates are exact, and the whole command with its verdicts and formats.
#include "cli/engines/edge_count.h"
#include "homes/virtual/scenario.h"
#include "system/system.h"

#include "cli_fixture.h"
#include "stalling_clock.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <cmath>

using namespace pinlamp;
using namespace pinlamp::cli;
using namespace std::chrono;
using ::testing::HasSubstr;
using ::testing::Not;
using pinlamp::cli::clitest::CliResult;
using pinlamp::cli::clitest::CliTest;

namespace {

// std::regex: gtest's own regular expressions differ from system to system.
MATCHER_P(Finds, pattern, std::string("contains a match of ") + pattern)
{
    return std::regex_search(std::string(arg), std::regex(pattern));
}


using pinlamp::testing::StallingClock;

// A port that reads the same levels for ever, timed by a test's clock.
class SteadyPort : public ports::Port {
public:
    explicit SteadyPort(StallingClock &clock) : Port(ports::PortId::lpt(1), {}), m_clock(clock) {}
    bool read(ports::Register, std::uint8_t &value) override
    {
        value = 0x7F;
        return true;
    }
    bool write(ports::Register, std::uint8_t) override { return true; }
    ports::Clock &clock() const override { return m_clock; }

private:
    StallingClock &m_clock;
};

struct Counted {
    CountResult result;
    std::vector<const Line *> lines;
    const EdgeStats &line(const char *name) const
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (std::string(lines[i]->name) == name)
                return result.lines[i];
        }
        throw std::out_of_range(name);
    }
};

// Counts the five status lines of LPT1 for `span` on a PC set up as
// `scenario`, one sample every `step` (one clock read a sample), through
// the PC's own port; `stalls` as the clock takes them.
Counted countOnVirtualPc(const char *scenario, microseconds step, microseconds span,
                         const std::map<std::uint64_t, std::int64_t> &stallsBefore = {})
{
    virtualpc::VirtualPc pc;
    pc.setRecording(false);
    StallingClock time(step.count());
    time.stallBefore = stallsBefore;
    time.drive(pc);
    std::string error;
    EXPECT_TRUE(virtualpc::configureScenario(pc, scenario, error)) << error;
    const auto system = sys::borrowVirtualPc(pc, pc);
    ports::Opened opened = system->openPort(ports::PortId::lpt(1));
    EXPECT_NE(opened.port, nullptr);
    Counted counted;
    counted.lines = watchedLines(false);
    CountLimits limits;
    limits.durationMicros = static_cast<std::uint64_t>(span.count());
    std::atomic<bool> stop{false};
    counted.result = countEdges(*opened.port, counted.lines, limits, stop);
    return counted;
}

TEST(CountOnTheVirtualPc, RatesPeriodsAndWidthsWithinHalfAPercent)
{
    struct Row {
        const char *scenario;
        int stepMicros;
        const char *line;
        double hz;
        double highMicros; // the width of a pulse, or half the period
    };
    const Row rows[] = {
        // The counter: pin 15 is the lowest bit, stepping every millisecond.
        {"counter", 10, "error", 500, 1000},
        {"counter", 10, "select", 250, 2000},
        {"counter", 10, "paperend", 125, 4000},
        {"counter", 10, "ack", 62.5, 8000},
        {"counter", 10, "busy", 31.25, 16000},
        // A charge pump's square wave, on Busy, which the port reads inverted.
        {"no-plug,clock:11=12500", 4, "busy", 12500, 40},
        {"no-plug,clock:10=40", 50, "ack", 40, 12500},
        // Step pulses wider than the sampling gap.
        {"no-plug,clock:12=1000/50us", 10, "paperend", 1000, 50},
    };
    for (const Row &row : rows) {
        const Counted counted = countOnVirtualPc(row.scenario, microseconds(row.stepMicros), 2s);
        const EdgeStats &stats = counted.line(row.line);
        const std::string where = std::string(row.scenario) + " " + row.line;
        ASSERT_TRUE(stats.rateHz()) << where;
        EXPECT_NEAR(*stats.rateHz(), row.hz, row.hz * 0.005) << where;
        EXPECT_NEAR(stats.period.mean(), 1e6 / row.hz, 1e6 / row.hz * 0.005) << where;
        // Over 2 s every edge is counted, give or take the one at either end.
        EXPECT_NEAR(static_cast<double>(stats.rising), row.hz * 2, 1.0) << where;
        EXPECT_NEAR(static_cast<double>(stats.falling), row.hz * 2, 1.0) << where;
        // A width is timed by the samples that saw its edges: one step at most off.
        EXPECT_NEAR(static_cast<double>(stats.high.min), row.highMicros, row.stepMicros) << where;
        EXPECT_NEAR(static_cast<double>(stats.high.max), row.highMicros, row.stepMicros) << where;
        // From the start of one read to the end of the next.
        EXPECT_EQ(counted.result.longestGapMicros, static_cast<std::uint64_t>(2 * row.stepMicros))
            << where;
        EXPECT_EQ(counted.result.unseen.spans, 0u) << where;
        // The read that would end at the end of the duration is past it.
        EXPECT_EQ(counted.result.samples, 2000000u / row.stepMicros - 1) << where;
    }
}

TEST(CountOnTheVirtualPc, PulsesNarrowerThanTheGapAreMissedAndTheGapSaysSo)
{
    // 5 us pulses every millisecond, a sample every 30 us: a sample lands in
    // a pulse once in three periods.
    const Counted counted = countOnVirtualPc("no-plug,clock:13=1000/5us", 30us, 3s);
    const EdgeStats &stats = counted.line("select");
    EXPECT_NEAR(static_cast<double>(stats.rising), 1000, 2);
    EXPECT_EQ(counted.result.longestGapMicros, 60u);
    EXPECT_GT(counted.result.longestGapMicros, 5u) << "the report must cover a 5 us pulse";
    // The lines nothing drives float high and never move: no rate is made
    // up for them.
    EXPECT_EQ(counted.line("ack").rising + counted.line("ack").falling, 0u);
    EXPECT_FALSE(counted.line("ack").rateHz());
}

TEST(CountLoop, TheLongestGapIsTheOneSampleHeldBack)
{
    // Wherever the hold-up falls: before a read of the port or after it.
    for (const bool before : {false, true}) {
        for (const std::uint64_t at : {500u, 501u, 502u, 503u}) {
            StallingClock time(3);
            (before ? time.stallAfter : time.stallBefore)[at] = 247;
            SteadyPort port(time);
            CountLimits limits;
            limits.samples = 1000;
            std::atomic<bool> stop{false};
            const CountResult result = countEdges(port, watchedLines(false), limits, stop);
            // The stalled read's interval and its neighbour's.
            EXPECT_EQ(result.longestGapMicros, 253u) << at;
            EXPECT_EQ(result.samples, 1000u) << at;
            // 253 us unread is more than the 100 us a record vouches for.
            EXPECT_EQ(result.unseen.spans, 1u) << at;
            EXPECT_EQ(result.unseen.longestMicros, 253u) << at;
        }
    }
}

// A stall that hides edges: the periods and widths around it are not
// measured, and the rest stay exact, wherever it falls.
TEST(CountOnTheVirtualPc, NoPeriodOrWidthIsMadeAcrossAStall)
{
    struct Row {
        std::uint64_t atRead;
        std::int64_t stall;
    };
    // A 500 Hz square wave on error (the counter's bit 0), sampled every
    // 10 us: a stall of 26 ms hides thirteen periods.
    const Row rows[] = {{1000, 26000}, {1001, 26000}, {55555, 3100}, {90000, 999}};
    for (const Row &row : rows) {
        const Counted counted =
            countOnVirtualPc("counter", 10us, 1s, {{row.atRead, row.stall}});
        const EdgeStats &stats = counted.line("error");
        const std::string where = std::to_string(row.atRead);
        EXPECT_EQ(counted.result.unseen.spans, 1u) << where;
        EXPECT_GE(counted.result.unseen.longestMicros, row.stall) << where;
        // Every period measured is a true one, to a sample or two.
        EXPECT_NEAR(static_cast<double>(stats.period.min), 2000, 20) << where;
        EXPECT_NEAR(static_cast<double>(stats.period.max), 2000, 20) << where;
        EXPECT_NEAR(static_cast<double>(stats.high.max), 1000, 20) << where;
        EXPECT_NEAR(static_cast<double>(stats.low.min), 1000, 20) << where;
        ASSERT_TRUE(stats.rateHz()) << where;
        EXPECT_NEAR(*stats.rateHz(), 500, 5) << where;
    }
}

TEST(CountOnTheVirtualPc, ADurationEndsTheCountAndNothingAfterItIsCounted)
{
    const Counted counted = countOnVirtualPc("counter", 7us, 10ms);
    EXPECT_EQ(counted.result.elapsedMicros, 10000u);
    EXPECT_EQ(counted.result.unseen.spans, 0u);
    // Pin 15 toggles every millisecond: ten toggles, the last one at 10 ms
    // being seen only after the end.
    const EdgeStats &error = counted.line("error");
    EXPECT_EQ(error.rising + error.falling, 9u);
}

// The whole command, on the fixture's virtual PC in a test's time: a read
// every 5 us, with the stalls a test asks for.
class CountCommand : public CliTest {
protected:
    void setUp(const char *scenario)
    {
        time.drive(pc);
        std::string error;
        ASSERT_TRUE(virtualpc::configureScenario(pc, scenario, error)) << error;
        pc.setRecording(false);
    }
    StallingClock time{5};
};

TEST_F(CountCommand, ExpectationsMetAndMissedSetTheExitStatus)
{
    setUp("no-plug,clock:10=10");
    struct Row {
        std::vector<std::string> words;
        int status;
        const char *said;
    };
    const Row rows[] = {
        {{"--expect-rate", "10±5"}, 0, "within the tolerance of 5.000 Hz"},
        {{"--expect-rate", "10±50%"}, 0, "within the tolerance of 5.000 Hz"},
        {{"--expect-rate", "1000+-5"}, 1, "expected 1000+-5 Hz: -"},
        {{"--expect-rate", "40±2"}, 1, "outside the tolerance of 2.000 Hz"},
        {{"--expect-count", "100000"}, 1, " expected: "},
    };
    for (const Row &row : rows) {
        std::vector<std::string> words = {"count", "ack", "--for", "600ms"};
        words.insert(words.end(), row.words.begin(), row.words.end());
        const CliResult result = run(words);
        EXPECT_EQ(result.status, row.status) << row.words[1] << "\n" << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr(row.said)) << row.words[1];
    }
    setUp("no-plug,clock:10=200");
    const CliResult missed = run({"count", "ack", "--for", "100ms", "--expect-count", "100000"});
    EXPECT_THAT(missed.out, Finds("ack: 19 pulses counted, 100000 expected: 99981 missed"));
    setUp("no-plug,clock:10=100");
    const CliResult extra = run({"count", "ack", "--for", "300ms", "--expect-count", "1"});
    EXPECT_EQ(extra.status, 1);
    EXPECT_THAT(extra.out, Finds("ack: 29 pulses counted, 1 expected: 28 extra"));
}

// A stall of the poll longer than half a period could hide edges: a verdict
// that the stall could have changed is unknown, fails the run and blames
// the sampling; one that no hidden edge could change stands.
TEST_F(CountCommand, AVerdictTheSamplingCouldNotGiveIsUnknown)
{
    struct Row {
        std::vector<std::string> expect;
        std::int64_t stall;
        const char *verdict;
        int status;
    };
    // 200 Hz on ack for 200 ms: a period of 5 ms, and 39 pulses that rise
    // after the start.
    const Row rows[] = {
        {{"--expect-rate", "200"}, 0, "met", 0},
        {{"--expect-rate", "200"}, 2000, "met", 0},   // under half a period
        {{"--expect-rate", "200"}, 12000, "unknown", 1},
        {{"--expect-rate", "150"}, 12000, "unknown", 1},
        {{"--expect-count", "39"}, 0, "met", 0},
        {{"--expect-count", "40"}, 0, "missed", 1},
        {{"--expect-count", "39"}, 12000, "unknown", 1},
        {{"--expect-count", "41"}, 12000, "unknown", 1},
        // At least 36 were seen: 5 can never have been right.
        {{"--expect-count", "5"}, 12000, "missed", 1},
    };
    for (const Row &row : rows) {
        setUp("no-plug,clock:10=200");
        time.stallBefore.clear();
        if (row.stall)
            time.stallBefore[time.reads + 9000] = row.stall;
        std::vector<std::string> words = {"count", "ack", "--for", "200ms", "--format", "json"};
        words.insert(words.end(), row.expect.begin(), row.expect.end());
        const CliResult result = run(words);
        const std::string where = row.expect[0] + " " + row.expect[1] + " stall " +
                                  std::to_string(row.stall);
        EXPECT_EQ(result.status, row.status) << where << "\n" << result.out << result.err;
        const Json json = Json::parse(result.out);
        const Json &expectation = json["summary"]["expectations"][0];
        EXPECT_EQ(expectation["verdict"], row.verdict) << where;
        EXPECT_EQ(expectation["met"].is_null(), std::string(row.verdict) == "unknown") << where;
        const bool hidden = row.stall > 2500;
        EXPECT_EQ(json["summary"]["complete"], !hidden) << where;
        EXPECT_EQ(json["lines"]["ack"]["counts_are"], hidden ? "at_least" : "exact") << where;
        EXPECT_EQ(json["unseen"].size(), row.stall > 100 ? 1u : 0u) << where;
        EXPECT_GE(json["summary"]["longest_unseen_us"].get<std::int64_t>(), row.stall) << where;
        // The periods that were measured are true ones.
        const Json &period = json["lines"]["ack"]["period_us"];
        EXPECT_NEAR(period["min"].get<double>(), 5000, 20) << where;
        EXPECT_NEAR(period["max"].get<double>(), 5000, 20) << where;
    }
    setUp("no-plug,clock:10=200");
    time.stallBefore[time.reads + 9000] = 12000;
    const CliResult text = run({"count", "ack", "--for", "200ms", "--expect-rate", "200"});
    EXPECT_EQ(text.status, 1);
    EXPECT_THAT(text.out, HasSubstr("unknown, not judged: the port went unread for up to"));
    EXPECT_THAT(text.out, HasSubstr("--realtime"));
    EXPECT_THAT(text.out, HasSubstr("the counts are the least there were"));
    EXPECT_THAT(text.out, Finds("[0-9.]+ ms unseen in 1 span"));
}

TEST_F(CountCommand, TheJsonHasLinesIrqAndSummary)
{
    setUp("counter");
    const CliResult result = run({"count", "--for", "100ms", "--format", "json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json json = Json::parse(result.out);
    ASSERT_EQ(json["lines"].size(), 5u);
    for (const char *name : {"ack", "busy", "paperend", "select", "error"}) {
        const Json &line = json["lines"][name];
        for (const char *key : {"rising", "falling", "rate_hz", "period_us", "high_us", "low_us"})
            EXPECT_TRUE(line.contains(key)) << name << " " << key;
        for (const char *key : {"min", "mean", "max"})
            EXPECT_TRUE(line["period_us"].contains(key)) << name << " " << key;
        EXPECT_TRUE(line["high_us"].contains("min") && line["low_us"].contains("max")) << name;
    }
    EXPECT_GT(json["lines"]["error"]["rising"].get<int>(), 0);
    EXPECT_TRUE(json["irq"].is_null());
    for (const char *key : {"samples", "samples_per_second", "longest_gap_us"})
        EXPECT_TRUE(json["summary"][key].is_number_integer()) << key;
}

TEST_F(CountCommand, TheCsvHasARowALineAndTheSummaryOnStandardError)
{
    setUp("counter");
    const CliResult result = run({"count", "error", "busy", "error", "--for", "50ms",
                                  "--format", "csv"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, ::testing::StartsWith("line,pin,rising,falling,rate_hz,"));
    EXPECT_THAT(result.out, Finds("\nerror,15,[0-9]+,[0-9]+,[0-9.]+,"));
    EXPECT_THAT(result.out, Finds("\nbusy,11,"));
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3) << "a line named twice";
    EXPECT_THAT(result.err, HasSubstr("longest gap between samples"));
}

TEST_F(CountCommand, TheTextSaysWhatThePollMayHaveMissed)
{
    setUp("no-plug,clock:12=1000/1us");
    const CliResult result = run({"count", "--for", "50ms"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, Finds(
                                "a pulse shorter than [0-9]+ us may have come and gone"));
    EXPECT_THAT(result.out, HasSubstr("\npaperend  12  "));
}

TEST_F(CountCommand, ItWritesNoRegister)
{
    setUp("counter");
    pc.setRecording(true);
    const CliResult result = run({"count", "--for", "5ms"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(pc.writes().empty());
}

TEST_F(CountCommand, WrongWordsAreRefusedBeforeThePort)
{
    struct Row {
        std::vector<std::string> words;
        const char *said;
    };
    const Row rows[] = {
        {{"count", "strobe"}, "'strobe' is not an input line"},
        {{"count", "p30"}, "'p30' is not an input line"},
        {{"count", "--for", "0"}, "--for takes a duration"},
        {{"count", "ack", "--expect-rate", "fast"}, "--expect-rate takes HZ or HZ±TOL"},
        {{"count", "ack", "--expect-rate", "40±"}, "--expect-rate takes"},
        {{"count", "ack", "--expect-rate", "0"}, "--expect-rate takes"},
        {{"count", "--expect-rate", "40"}, "--expect-rate needs the LINE"},
        {{"count", "--expect-count", "5"}, "--expect-count needs the LINE"},
        {{"count", "ack", "--expect-count", "0"}, "--expect-count takes a whole number"},
        {{"count", "--format", "vcd"}, "--format takes text, json or csv"},
    };
    for (const Row &row : rows) {
        const CliResult result = run(row.words);
        EXPECT_EQ(result.status, 2) << row.said;
        EXPECT_THAT(result.err, HasSubstr(row.said));
        EXPECT_EQ(systemsOpened, 0) << row.said;
    }
}

TEST_F(CountCommand, ADataLineThePortDrivesIsRefused)
{
    const CliResult result = run({"count", "d0", "--for", "5ms"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("d0 is driven by LPT1 (0x378), which is not in input mode"));
}

TEST_F(CountCommand, InterruptsWhereTheSystemCountsNoneAreSaidNotCounted)
{
    setUp("counter");
    pc.setRecording(true);
    const CliResult result = run({"count", "busy", "--for", "5ms", "--irq", "--format", "json"});
    EXPECT_EQ(result.status, 1);
    const Json json = Json::parse(result.out);
    EXPECT_FALSE(json["irq"]["counted"].get<bool>());
    EXPECT_THAT(json["irq"]["reason"].get<std::string>(),
                HasSubstr("does not count the port's interrupts"));
    // Ack is counted beside them however the lines were named.
    EXPECT_TRUE(json["lines"].contains("ack"));
    EXPECT_TRUE(pc.writes().empty());
}

} // namespace
