// count: the edge counting loop on the virtual PC in simulated time, where
// rates are exact, and the whole command with its verdicts and formats.
#include "cli/engines/edge_count.h"
#include "homes/virtual/scenario.h"
#include "system/system.h"

#include "cli_fixture.h"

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


// The virtual PC and the count share one time, which moves by a fixed step
// with every sample: the sampling gap is then exactly the step, and the
// devices' rates exact.
class SteppingTime : public WatchClock {
public:
    explicit SteppingTime(microseconds each) : step(each) {}
    const microseconds step;
    steady_clock::time_point now{hours(3)};
    std::uint64_t micros() override
    {
        return static_cast<std::uint64_t>(
            duration_cast<microseconds>(now.time_since_epoch()).count());
    }
    bool sleepUntil(std::uint64_t, const std::atomic<bool> &) override { return true; }
};

class SteppingSampler : public Sampler {
public:
    SteppingSampler(Sampler &inner, SteppingTime &time) : m_inner(inner), m_time(time) {}
    // One sample, the `holdUpAt`th, held back this long on top of the step.
    std::uint64_t holdUpAt = 0;
    microseconds holdUp{0};
    bool sample(std::uint16_t &registers) override
    {
        m_time.now += m_time.step + (++m_taken == holdUpAt ? holdUp : microseconds(0));
        return m_inner.sample(registers);
    }

private:
    Sampler &m_inner;
    SteppingTime &m_time;
    std::uint64_t m_taken = 0;
};

class SteadyInputs : public Sampler {
public:
    bool sample(std::uint16_t &registers) override
    {
        registers = 0x7F;
        return true;
    }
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
// `scenario`, one sample every `step`, through the PC's own port.
Counted countOnVirtualPc(const char *scenario, microseconds step, microseconds span)
{
    virtualpc::VirtualPc pc;
    pc.setRecording(false);
    SteppingTime time(step);
    pc.setClock([&time] { return time.now; });
    std::string error;
    EXPECT_TRUE(virtualpc::configureScenario(pc, scenario, error)) << error;
    const auto system = sys::borrowVirtualPc(pc, pc);
    ports::Opened opened = system->openPort(ports::PortId::lpt(1));
    EXPECT_NE(opened.port, nullptr);
    PortSampler port(*opened.port, false);
    SteppingSampler sampler(port, time);
    Counted counted;
    counted.lines = watchedLines(false);
    CountLimits limits;
    limits.durationMicros = static_cast<std::uint64_t>(span.count());
    std::atomic<bool> stop{false};
    counted.result = countEdges(sampler, counted.lines, limits, stop, time);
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
        EXPECT_NEAR(stats.rateHz(counted.result.elapsedMicros), row.hz, row.hz * 0.005) << where;
        EXPECT_NEAR(stats.period.mean(), 1e6 / row.hz, 1e6 / row.hz * 0.005) << where;
        // Over 2 s every edge is counted, give or take the one at either end.
        EXPECT_NEAR(static_cast<double>(stats.rising), row.hz * 2, 1.0) << where;
        EXPECT_NEAR(static_cast<double>(stats.falling), row.hz * 2, 1.0) << where;
        // A width is timed by the samples that saw its edges: one step at most off.
        EXPECT_NEAR(static_cast<double>(stats.high.min), row.highMicros, row.stepMicros) << where;
        EXPECT_NEAR(static_cast<double>(stats.high.max), row.highMicros, row.stepMicros) << where;
        EXPECT_EQ(counted.result.longestGapMicros, static_cast<std::uint64_t>(row.stepMicros))
            << where;
        EXPECT_EQ(counted.result.samples, 2000000u / row.stepMicros) << where;
    }
}

TEST(CountOnTheVirtualPc, PulsesNarrowerThanTheGapAreMissedAndTheGapSaysSo)
{
    // 5 us pulses every millisecond, a sample every 30 us: a sample lands in
    // a pulse once in three periods.
    const Counted counted = countOnVirtualPc("no-plug,clock:13=1000/5us", 30us, 3s);
    const EdgeStats &stats = counted.line("select");
    EXPECT_NEAR(static_cast<double>(stats.rising), 1000, 2);
    EXPECT_EQ(counted.result.longestGapMicros, 30u);
    EXPECT_GT(counted.result.longestGapMicros, 5u) << "the report must cover a 5 us pulse";
    // The lines nothing drives float high and never move.
    EXPECT_EQ(counted.line("ack").rising + counted.line("ack").falling, 0u);
    EXPECT_EQ(counted.line("ack").rateHz(counted.result.elapsedMicros), 0.0);
}

TEST(CountLoop, TheLongestGapIsTheOneSampleHeldBack)
{
    // Wherever the hold-up falls among the samples between two looks at
    // the clock.
    for (const std::uint64_t at : {500u, 501u, 502u, 503u}) {
        SteadyInputs inputs;
        SteppingTime time(3us);
        SteppingSampler sampler(inputs, time);
        sampler.holdUpAt = at;
        sampler.holdUp = 247us;
        CountLimits limits;
        limits.samples = 1000;
        std::atomic<bool> stop{false};
        const CountResult result = countEdges(sampler, watchedLines(false), limits, stop, time);
        EXPECT_EQ(result.longestGapMicros, 250u) << at;
        EXPECT_EQ(result.samples, 1000u) << at;
    }
}

TEST(CountOnTheVirtualPc, ADurationEndsTheCountAndNothingAfterItIsCounted)
{
    const Counted counted = countOnVirtualPc("counter", 7us, 10ms);
    EXPECT_EQ(counted.result.elapsedMicros, 10000u);
    // Pin 15 toggles every millisecond: ten toggles, the last one at 10 ms
    // being seen only after the end.
    const EdgeStats &error = counted.line("error");
    EXPECT_EQ(error.rising + error.falling, 9u);
}

// The whole command, on the fixture's virtual PC in real time: the rates
// are not exact here, and a loaded machine may hold the poll back for tens
// of milliseconds, losing edges (never adding any). So the verdicts are
// asked of a slow clock, whose edges only a hold-up of 50 ms can lose, and
// of margins that a few lost edges keep.
class CountCommand : public CliTest {
protected:
    void setUp(const char *scenario)
    {
        std::string error;
        ASSERT_TRUE(virtualpc::configureScenario(pc, scenario, error)) << error;
        pc.setRecording(false);
    }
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
    EXPECT_THAT(missed.out, Finds("ack: [0-9]+ pulses? counted, 100000 "
                                                     "expected: [0-9]+ missed"));
    setUp("no-plug,clock:10=100");
    const CliResult extra = run({"count", "ack", "--for", "300ms", "--expect-count", "1"});
    EXPECT_EQ(extra.status, 1);
    EXPECT_THAT(extra.out, Finds("ack: [0-9]+ pulses counted, 1 expected: "
                                                    "[0-9]+ extra"));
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
