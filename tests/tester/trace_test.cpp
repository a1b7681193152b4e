// The trace's model: the samples' way from the sampling thread, the last
// seconds of the 17 lines, and what each pixel column shows of them.
#include "tester/trace/sample_ring.h"
#include "tester/trace/trace_history.h"
#include "tester/trace/trace_lines.h"
#include "tester/trace/trace_sampler.h"
#include "pinout/pinout.h"

#include "signal_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace pinlamp::trace;
using pinlamp::testing::maskOf;

namespace {

namespace pinout = pinlamp::pinout;

// A line's index in the trace's order, found by its signal's name.
std::size_t lineOf(const char *signal)
{
    const auto pin = pinout::pinOf(signal);
    for (std::size_t i = 0; pin && i < kTraceLines.size(); ++i) {
        if (kTraceLines[i].pin == *pin)
            return i;
    }
    ADD_FAILURE() << signal << " is no line of the trace";
    return 0;
}

// A sample whose pins read as given: data bits as they are; status with
// Busy's inversion undone, so that `busyHigh` is the pin's level.
Sample at(std::int64_t micros, std::uint8_t data, bool ackHigh = false, bool busyHigh = false)
{
    Sample sample;
    sample.micros = micros;
    sample.data = data;
    sample.status = static_cast<std::uint8_t>((ackHigh ? maskOf("Ack") : 0) | (busyHigh ? 0 : maskOf("Busy")));
    sample.control = maskOf("Strobe"); // Strobe's bit set: the pin is low
    return sample;
}

// Feeds data bit 0 from a list of (time, level), with a sample every
// `step` microseconds in between.
void feed(TraceHistory &history, std::int64_t until, std::int64_t step,
          const std::vector<std::pair<std::int64_t, bool>> &edges)
{
    bool level = false;
    std::size_t next = 0;
    for (std::int64_t t = 0; t <= until; t += step) {
        while (next < edges.size() && edges[next].first <= t)
            level = edges[next++].second;
        history.add(at(t, level ? 1 : 0));
    }
}

} // namespace

TEST(TraceLines, SeventeenLinesInGroupsWithTheirPinsLevels)
{
    // Every signal pin of the connector, once: the data lines, the control
    // outputs, then the status inputs, each group by pin number.
    const auto signalPins = std::count_if(pinout::kPins.begin(), pinout::kPins.end(), [](const pinout::Pin &pin) {
        return pin.direction != pinout::Direction::Ground;
    });
    ASSERT_EQ(kTraceLines.size(), static_cast<std::size_t>(signalPins));
    const auto group = [](int pin) {
        switch (pinout::pin(pin).reg) {
        case pinout::Register::Data: return 0;
        case pinout::Register::Control: return 1;
        default: return 2;
        }
    };
    for (std::size_t i = 1; i < kTraceLines.size(); ++i) {
        const int before = kTraceLines[i - 1].pin;
        const int pin = kTraceLines[i].pin;
        EXPECT_TRUE(group(before) < group(pin) || (group(before) == group(pin) && before < pin))
            << "pin " << before << " before pin " << pin;
        EXPECT_STREQ(kTraceLines[i].name, pinout::pin(pin).signal);
    }
    EXPECT_EQ(kTraceLines.front().pin, 2);
    EXPECT_EQ(kTraceLines.back().pin, 15);
    const std::size_t ack = lineOf("Ack"), busy = lineOf("Busy");
    // Inversions apply: Strobe's bit set is a low pin, Busy's bit clear a
    // high one.
    const struct {
        Sample sample;
        std::size_t line;
        bool high;
    } rows[] = {
        {at(0, maskOf("DATA 7")), lineOf("DATA 7"), true},
        {at(0, maskOf("DATA 7")), lineOf("DATA 6"), false},
        {at(0, 0, true), ack, true},              {at(0, 0, false, true), busy, true},
        {at(0, 0, false, false), busy, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ((pinLevels(row.sample) >> row.line) & 1, row.high ? 1u : 0u) << row.line;
    EXPECT_EQ((pinLevels(at(0, 0)) >> lineOf("Strobe")) & 1, 0u);
}

TEST(SampleRing, KeepsOrderAndDropsRatherThanWaitWhenFull)
{
    SampleRing ring(4);
    for (int i = 0; i < 6; ++i)
        ring.push(at(i, 0));
    EXPECT_EQ(ring.dropped(), 2u);
    Sample out[8];
    ASSERT_EQ(ring.drain(out, 8), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i].micros, i);
    ring.push(at(10, 0));
    ASSERT_EQ(ring.drain(out, 8), 1u);
    EXPECT_EQ(out[0].micros, 10);
}

TEST(SampleRing, TwoThreadsLoseNothingTheRingHasRoomFor)
{
    SampleRing ring(1024);
    constexpr int kCount = 200'000;
    std::thread writer([&] {
        for (int i = 0; i < kCount; ++i)
            while (!ring.push(at(i, static_cast<std::uint8_t>(i))))
                std::this_thread::yield();
    });
    std::int64_t expected = 0;
    Sample out[256];
    while (expected < kCount) {
        const std::size_t got = ring.drain(out, 256);
        for (std::size_t i = 0; i < got; ++i) {
            ASSERT_EQ(out[i].micros, expected);
            ASSERT_EQ(out[i].data, static_cast<std::uint8_t>(expected));
            ++expected;
        }
        if (got == 0)
            std::this_thread::yield();
    }
    writer.join();
}

// What the columns show for data bit 0 over 100 columns of 10 µs each.
TEST(TraceHistory, ColumnsKeepEveryPulseAndCountFastChanges)
{
    struct Case {
        const char *what;
        std::int64_t step; // the sampling interval
        std::vector<std::pair<std::int64_t, bool>> edges;
        std::size_t column;
        Column expected;
    };
    const Case cases[] = {
        {"flat low", 1, {}, 50, {false, false, 0}},
        {"a rise", 1, {{503, true}}, 50, {false, true, 1}},
        {"high after the rise", 1, {{503, true}}, 51, {true, true, 0}},
        // 2 µs wide in a 10 µs column: a mark, not lost.
        {"a pulse narrower than a column", 1, {{503, true}, {505, false}}, 50, {false, false, 2}},
        {"a burst", 1, {{501, true}, {502, false}, {503, true}, {504, false}, {505, true},
                        {506, false}}, 50, {false, false, 6}},
        // An edge on a column's boundary belongs to the column it ends.
        {"an edge on the boundary", 1, {{510, true}}, 50, {false, true, 1}},
        {"just after the boundary", 1, {{510, true}}, 51, {true, true, 0}},
    };
    for (const Case &c : cases) {
        TraceHistory history;
        feed(history, 1000, c.step, c.edges);
        const auto columns = history.columns(lineOf("DATA 0"), 1000, 1000, 100);
        ASSERT_EQ(columns.size(), 100u);
        const Column &got = columns[c.column];
        EXPECT_EQ(got.startHigh, c.expected.startHigh) << c.what;
        EXPECT_EQ(got.endHigh, c.expected.endHigh) << c.what;
        EXPECT_EQ(got.edges, c.expected.edges) << c.what;
    }
}

TEST(TraceHistory, EveryEdgeIsInExactlyOneColumnWhateverTheWidth)
{
    TraceHistory history;
    std::vector<std::pair<std::int64_t, bool>> edges;
    for (std::int64_t t = 7; t < 9000; t += 13)
        edges.emplace_back(t, edges.size() % 2 == 0);
    feed(history, 10000, 1, edges);
    for (const std::size_t width : {1u, 7u, 100u, 333u, 10000u, 20000u}) {
        std::uint64_t total = 0;
        const auto columns = history.columns(lineOf("DATA 0"), 10000, 10000, width);
        for (std::size_t x = 0; x < columns.size(); ++x) {
            total += columns[x].edges;
            if (x > 0) {
                EXPECT_EQ(columns[x].startHigh, columns[x - 1].endHigh) << width << " " << x;
            }
        }
        EXPECT_EQ(total, edges.size()) << width;
    }
}

TEST(TraceHistory, ASteadyPortKeepsOneEntryAndOldChangesGo)
{
    TraceHistory history(1000);
    feed(history, 100000, 1, {{10, true}, {20, false}, {99500, true}});
    // Only the change that gives the level before the kept span, and the
    // one within it, remain.
    const auto kept = history.changes(0, 100000);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].first, 20);
    EXPECT_EQ(kept[1].first, 99500);
    EXPECT_EQ(history.levelsAt(99000) & 1, 0u);
    EXPECT_EQ(history.levelsAt(99600) & 1, 1u);
    EXPECT_NEAR(history.samplesPerSecond(), 1e6, 1e4);
}

// A line that changes at every sample keeps memory bounded: the newest
// changes stay, the oldest go.
TEST(TraceHistory, ALineChangingAtEverySampleKeepsOnlyTheNewestChanges)
{
    TraceHistory history(kLongestSpanMicros, 1000);
    for (std::int64_t t = 0; t < 5000; ++t)
        history.add(at(t, static_cast<std::uint8_t>(t & 1)));
    const auto kept = history.changes(-1, 5000);
    ASSERT_EQ(kept.size(), 1000u);
    EXPECT_EQ(kept.front().first, 4000);
    EXPECT_EQ(kept.back().first, 4999);
    EXPECT_EQ(history.levelsAt(4999) & 1, 1u);
}

// Of a time before the oldest sample kept nothing is known: its columns say
// so, and are not made up from the first level seen.
TEST(TraceHistory, ColumnsBeforeTheOldestSampleAreUnknown)
{
    struct Case {
        const char *what;
        std::int64_t firstSample, lastSample;
        std::size_t mostChanges;
        std::size_t firstKnown; // of 100 columns over (0, 10000]
    };
    const Case cases[] = {
        {"sampled from the start", 0, 10000, 100000, 0},
        {"opened halfway", 5000, 10000, 100000, 49},
        {"opened on a boundary plus one", 5001, 10000, 100000, 50},
        // 100 changes kept of a line toggling at every microsecond: the
        // last 100 microseconds are known, the rest has gone for room.
        {"the oldest gone for room", 0, 10000, 100, 99},
        {"nothing sampled", -1, -1, 100000, 100},
    };
    for (const Case &c : cases) {
        TraceHistory history(kLongestSpanMicros, c.mostChanges);
        if (c.firstSample >= 0)
            for (std::int64_t t = c.firstSample; t <= c.lastSample; ++t)
                history.add(at(t, static_cast<std::uint8_t>(c.mostChanges < 1000 ? t & 1 : 1)));
        const auto columns = history.columns(lineOf("DATA 0"), 10000, 10000, 100);
        ASSERT_EQ(columns.size(), 100u);
        for (std::size_t x = 0; x < columns.size(); ++x) {
            EXPECT_EQ(columns[x].known, x >= c.firstKnown) << c.what << ", column " << x;
            if (!columns[x].known) {
                EXPECT_EQ(columns[x].edges, 0u) << c.what << ", column " << x;
            }
        }
        if (c.firstKnown < 100 && c.mostChanges >= 1000) {
            EXPECT_TRUE(columns[c.firstKnown].endHigh) << c.what;
        }
    }
}

// Where the port went unread for longer than the resolution, the columns
// are unknown, as before the first sample: a stall between the start of a
// read and the end of the next, wherever it falls.
TEST(TraceHistory, ColumnsTheSamplingMissedAreUnknown)
{
    struct Row {
        std::int64_t stallAt;   // the sample that comes late
        std::int64_t stall;
        bool insideTheRead;     // the stall between the read's start and its end
    };
    const Row rows[] = {{3000, 2500, false}, {3000, 2500, true}, {7000, 150, false}, {7000, 90, true}};
    for (const Row &row : rows) {
        TraceHistory history;
        history.setResolution(100);
        // A sample every 10 us over 10 ms; data 0 toggles every 1 ms.
        std::int64_t late = 0;
        for (std::int64_t t = 0; t <= 10000; t += 10) {
            Sample sample = at(t + late, (t / 1000) % 2 ? 1 : 0);
            sample.before = t + late - 1;
            if (t == row.stallAt) {
                late += row.stall;
                // The read began on time and ended late, or began late.
                if (!row.insideTheRead)
                    sample.before = t + late - 1;
                sample.micros = t + late;
            }
            history.add(sample);
        }
        // A column of 50 us each over the 10 ms and what the stall added.
        const std::int64_t end = 10000 + late;
        const auto columns = history.columns(lineOf("DATA 0"), end, end, std::size_t(end / 50));
        std::size_t unknown = 0;
        for (const Column &column : columns)
            unknown += column.known ? 0 : 1;
        const std::string where = std::to_string(row.stall) + (row.insideTheRead ? " inside" : "");
        if (row.stall + 11 <= 100) {
            EXPECT_EQ(unknown, 0u) << where;
        } else {
            // The stalled span, and nothing far from it.
            EXPECT_GE(unknown * 50, std::size_t(row.stall)) << where;
            EXPECT_LE(unknown * 50, std::size_t(row.stall + 150)) << where;
            EXPECT_FALSE(history.unseen(0, end).empty()) << where;
        }
    }
}

// The time the trace was closed is not seen, and drawn unknown, but it is
// no gap of the sampling's: the longest gap after a reopening is the
// sampling's own.
TEST(TraceHistory, TheTimeTheSamplingStoodStillIsNoGap)
{
    TraceHistory history;
    history.setResolution(100);
    for (std::int64_t t = 0; t <= 1000; t += 10)
        history.add(at(t, 0));
    history.samplingRestarts();
    for (std::int64_t t = 5'000'000; t <= 5'001'000; t += 20)
        history.add(at(t, 1));
    EXPECT_EQ(history.longestGapMicros(), 20);
    const auto unseen = history.unseen(0, 5'001'000);
    ASSERT_EQ(unseen.size(), 1u);
    EXPECT_EQ(unseen[0].from, 1000);
    EXPECT_EQ(unseen[0].to, 5'000'000);
    const auto columns = history.columns(lineOf("DATA 0"), 5'001'000, 5'001'000, 5001);
    EXPECT_TRUE(columns[0].known);
    EXPECT_FALSE(columns[2500].known);
    EXPECT_TRUE(columns[5000].known);
}

TEST(TraceHistory, PauseFreezesThePictureWhileSamplingGoesOn)
{
    TraceHistory history(1000);
    feed(history, 2000, 1, {{1500, true}, {1600, false}});
    history.pause();
    const auto frozen = history.columns(lineOf("DATA 0"), history.viewEndMicros(1000), 1000, 10);
    for (std::int64_t t = 2001; t < 50000; ++t)
        history.add(at(t, static_cast<std::uint8_t>(t % 2)));
    EXPECT_EQ(history.latestMicros(), 49999);
    EXPECT_EQ(history.viewEndMicros(1000), 2000);
    const auto later = history.columns(lineOf("DATA 0"), history.viewEndMicros(1000), 1000, 10);
    for (std::size_t x = 0; x < 10; ++x)
        EXPECT_EQ(later[x].edges, frozen[x].edges) << x;
    // Columns of 100 µs from 1000: the rise at 1500 ends the fifth, the
    // fall at 1600 the sixth.
    EXPECT_EQ(later[4].edges, 1u);
    EXPECT_EQ(later[5].edges, 1u);
    // A long pause on a busy line keeps what it shows and the last span,
    // not everything sampled since.
    EXPECT_LT(history.changes(2000, 49999).size(), 3000u);
    history.resume();
    EXPECT_EQ(history.viewEndMicros(1000), 49999);
    EXPECT_EQ(history.columns(lineOf("DATA 0"), 49999, 1000, 10)[5].edges, 100u);
}

TEST(TraceHistory, ATriggerFreezesWithTheEdgeWhereItWasAsked)
{
    struct Case {
        bool rising;
        double position;
        std::int64_t edge;  // where the chosen edge is
        std::int64_t end;   // where the picture must end
    };
    // Ack rises at 3000 and falls at 3400, after a fall of data bit 0 that
    // must not trigger.
    const Case cases[] = {{true, 0.5, 3000, 3500}, {true, 0.0, 3000, 4000},
                          {true, 1.0, 3000, 3000}, {false, 0.25, 3400, 4150}};
    for (const Case &c : cases) {
        TraceHistory history;
        history.arm({lineOf("Ack"), c.rising, c.position}, 1000);
        EXPECT_TRUE(history.armed());
        for (std::int64_t t = 0; t < 10000; t += 10)
            history.add(at(t, t < 2000 ? 1 : 0, t >= 3000 && t < 3400));
        EXPECT_FALSE(history.armed());
        EXPECT_EQ(history.viewEndMicros(1000), c.end) << c.rising << c.position;
        EXPECT_EQ(history.latestMicros(), 9990);
    }
}

TEST(TraceHistory, CursorsReadTimeFrequencyAndTheResolutionWhereTheyStand)
{
    TraceHistory history;
    for (std::int64_t t = 0; t <= 5000; t += 10)
        history.add(at(t, 0));
    // A stall of 400 µs in the sampling, around 6000.
    for (std::int64_t t = 5400; t <= 10000; t += 10)
        history.add(at(t, 0));
    const CursorReading steady = history.reading(1000, 3000);
    EXPECT_EQ(steady.micros, 2000);
    EXPECT_DOUBLE_EQ(steady.hertz, 500.0);
    EXPECT_EQ(steady.resolutionMicros, 10);
    EXPECT_EQ(history.reading(3000, 1000).micros, 2000);
    EXPECT_EQ(history.reading(1000, 5200).resolutionMicros, 400);
    EXPECT_EQ(history.longestGapMicros(), 400);
}

// A port whose status register counts its reads, or that fails after a few.
class CountingPort : public pinlamp::ports::Port {
public:
    explicit CountingPort(int failAfter = -1) : Port(pinlamp::ports::PortId::lpt(1), {}), m_failAfter(failAfter) {}
    bool read(pinlamp::ports::Register reg, std::uint8_t &value) override
    {
        if (m_failAfter >= 0 && m_reads >= m_failAfter * 3)
            return fail({"error", 1167, "the device is not connected", {}});
        ++m_reads;
        value = reg == pinlamp::ports::Register::Data ? 0x5A : static_cast<std::uint8_t>(m_reads / 3);
        return true;
    }
    bool write(pinlamp::ports::Register, std::uint8_t) override { return false; }

private:
    int m_failAfter;
    int m_reads = 0;
};

TEST(TraceSampler, SamplesOnItsOwnThreadAndStopsAtOnce)
{
    SampleRing ring(1 << 16);
    TraceSampler sampler(std::make_unique<CountingPort>(), ring);
    sampler.start(Rate::Hz1k);
    std::vector<Sample> got(1 << 16);
    std::size_t count = 0;
    while (count < 5) {
        count += ring.drain(got.data() + count, got.size() - count);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sampler.stop();
    EXPECT_FALSE(sampler.running());
    EXPECT_FALSE(sampler.failed());
    count += ring.drain(got.data() + count, got.size() - count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each sample one batch of the three registers, in order, each read
        // within its times.
        EXPECT_EQ(got[i].data, 0x5A);
        EXPECT_LE(got[i].before, got[i].micros);
        if (i > 0) {
            EXPECT_EQ(got[i].status, got[i - 1].status + 1);
            EXPECT_GE(got[i].before, got[i - 1].micros);
        }
    }
}

TEST(TraceSampler, APortThatFailsEndsTheSampling)
{
    SampleRing ring(64);
    TraceSampler sampler(std::make_unique<CountingPort>(2), ring);
    sampler.start(Rate::Fastest);
    for (int i = 0; i < 5000 && !sampler.failed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(sampler.failed());
    sampler.stop();
    Sample out[64];
    EXPECT_EQ(ring.drain(out, 64), 2u);
}
