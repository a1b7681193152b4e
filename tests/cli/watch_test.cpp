// The watch loop and its three record formats.
#include "cli/formats/record_file.h"
#include "cli/formats/trace_writer.h"
#include "cli/engines/watch_loop.h"

#include "cli_fixture.h"
#include "homes/virtual/scenario.h"
#include "stalling_clock.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace pinlamp;
using namespace pinlamp::cli;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using pinlamp::cli::clitest::CliResult;
using pinlamp::cli::clitest::CliTest;

namespace {

// Status bytes for the five status lines: Error is bit 3, Select 4,
// PaperEnd 5, Ack 6, Busy 7 (inverted). The unused bits 0-2 wobble to show
// that they are not recorded.
constexpr std::uint16_t kAllLow = 0x80;

// A clock that moves only when a sample takes time or the watch sleeps.
class FakeClock : public ports::Clock {
public:
    std::int64_t now = 7000000; // the watch starts at any time
    std::int64_t micros() override { return now; }
    void sleepUntil(std::int64_t when) override { now = std::max(now, when); }
};

// A port whose inputs follow a script, a sample (one batch of reads) at a
// time, then stay; the status register in the low byte of each entry, the
// data register in the high one.
class ScriptedPort : public ports::Port {
public:
    ScriptedPort() : Port(ports::PortId::lpt(1), {}) {}
    std::deque<std::uint16_t> script;
    std::uint16_t steady = kAllLow;
    int failAfter = -1;
    int taken = 0;
    std::atomic<bool> *stopAfterScript = nullptr;
    // Its own clock, a microsecond a sample, unless a test gives one.
    mutable FakeClock own;
    FakeClock *fake = &own;
    std::int64_t microsPerSample = 1;

    bool transfer(std::span<ports::Access> batch) override
    {
        if (failAfter >= 0 && taken >= failAfter)
            return fail({"error", 1167, "the device is not connected", {}});
        ++taken;
        if (fake)
            fake->now += microsPerSample;
        if (!script.empty()) {
            steady = script.front();
            script.pop_front();
        } else if (stopAfterScript) {
            stopAfterScript->store(true);
        }
        const auto value = static_cast<std::uint16_t>(steady | (taken & 7));
        for (ports::Access &access : batch)
            access.value = static_cast<std::uint8_t>(
                access.reg == ports::Register::Data ? value >> 8 : value & 0xFF);
        return true;
    }
    bool read(ports::Register, std::uint8_t &) override { return false; }
    bool write(ports::Register, std::uint8_t) override { return false; }
    ports::Clock &clock() const override { return *fake; }
};

// Records what the loop hands over.
class RecordingWriter : public TraceWriter {
public:
    std::vector<std::string> events;
    void begin(const std::vector<const Line *> &lines, std::uint32_t levels) override
    {
        events.push_back("begin " + std::to_string(lines.size()) + " " + std::to_string(levels));
    }
    std::vector<std::uint64_t> changeTimes;
    std::uint64_t endTime = 0;
    void change(std::uint64_t time, std::uint32_t before, std::uint32_t after) override
    {
        events.push_back(std::to_string(before) + "->" + std::to_string(after));
        changeTimes.push_back(time);
    }
    void end(std::uint64_t time) override
    {
        events.push_back("end");
        endTime = time;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unseen;
    void unseenBegins(std::uint64_t time) override { events.push_back("unseen " + std::to_string(time)); }
    void unseenEnds(std::uint64_t from, std::uint64_t to) override
    {
        events.push_back("seen " + std::to_string(to));
        unseen.emplace_back(from, to);
    }
};

class WatchLoop : public ::testing::Test {
protected:
    WatchResult run(const WatchLimits &limits, bool dataInputs = false)
    {
        return watch(sampler, watchedLines(dataInputs), writer, sink, limits, stop);
    }
    ScriptedPort sampler;
    RecordingWriter writer;
    StringSink sink;
    std::atomic<bool> stop{false};
};

TEST_F(WatchLoop, RecordsOnlyChangesOfTheWatchedLines)
{
    // Lines in pin order: ack, busy, paperend, select, error -> bits 0..4.
    sampler.script = {kAllLow, kAllLow, kAllLow | 0x08, kAllLow | 0x08, 0x08, 0x08, kAllLow};
    WatchLimits limits;
    limits.samples = 20;
    const WatchResult result = run(limits);
    EXPECT_EQ(result.samples, 20u);
    EXPECT_EQ(result.changes, 3u);
    EXPECT_FALSE(result.portFailed);
    EXPECT_EQ(writer.events,
              (std::vector<std::string>{"begin 5 0", "0->16", "16->18", "18->0", "end"}));
}

TEST_F(WatchLoop, DataLinesAreWatchedWhenTheyAreInputs)
{
    sampler.script = {kAllLow, kAllLow | 0x0100, kAllLow | 0x8100};
    WatchLimits limits;
    limits.samples = 3;
    run(limits, true);
    // d0..d7 come before the status lines in pin order.
    EXPECT_EQ(writer.events, (std::vector<std::string>{"begin 13 0", "0->1", "1->129", "end"}));
    EXPECT_EQ(watchedLines(true).front()->name, std::string("d0"));
}

TEST_F(WatchLoop, StopsAtEachLimitAndEndsTheRecord)
{
    sampler.script = {kAllLow, 0x00, kAllLow, 0x00, kAllLow};
    WatchLimits changes;
    changes.changes = 2;
    EXPECT_EQ(run(changes).changes, 2u);
    EXPECT_EQ(writer.events.back(), "end");

    writer.events.clear();
    WatchLimits duration;
    duration.durationMicros = 2000;
    EXPECT_GE(run(duration).elapsedMicros, 2000u);
    EXPECT_EQ(writer.events.back(), "end");

    writer.events.clear();
    sampler.script = {kAllLow, 0x00};
    sampler.stopAfterScript = &stop;
    const WatchResult stopped = run({});
    EXPECT_EQ(stopped.changes, 1u);
    EXPECT_EQ(writer.events.back(), "end");
}

TEST_F(WatchLoop, APortThatFailsEndsTheRecordAndSaysSo)
{
    sampler.script = {kAllLow, 0x00};
    sampler.failAfter = 5;
    const WatchResult result = run({});
    EXPECT_TRUE(result.portFailed);
    EXPECT_EQ(result.samples, 5u);
    EXPECT_EQ(writer.events.back(), "end");

    writer.events.clear();
    sampler.taken = 0;
    sampler.failAfter = 0;
    EXPECT_TRUE(run({}).portFailed);
    EXPECT_TRUE(writer.events.empty()) << "no record without a first sample";
}

TEST_F(WatchLoop, AnIntervalSpacesTheSamples)
{
    WatchLimits limits;
    limits.intervalMicros = 1000;
    limits.samples = 5;
    // Four waits of 1 ms, each a tick of the port's clock.
    EXPECT_EQ(run(limits).elapsedMicros, 4001u);
}

TEST_F(WatchLoop, AStopRequestCutsAnIntervalShort)
{
    WatchLimits limits;
    limits.intervalMicros = 3600000000ull;
    stop = true;
    const WatchResult result = run(limits);
    EXPECT_EQ(result.samples, 1u);
    EXPECT_EQ(writer.events.back(), "end");
}

// Nothing after the duration, whenever the clock is looked at: here every
// sample takes 300 us and every sample is a change.
TEST_F(WatchLoop, NothingIsRecordedAfterTheDuration)
{
    FakeClock clock;
    sampler.fake = &clock;
    sampler.microsPerSample = 300;
    for (int i = 0; i < 40; ++i)
        sampler.script.push_back(i % 2 ? kAllLow : 0x00);
    for (const std::uint64_t interval : {0u, 100u, 250u}) {
        for (const std::uint64_t duration : {0u, 1000u, 3000u}) {
            writer = RecordingWriter();
            sampler.taken = 0;
            WatchLimits limits;
            limits.durationMicros = duration;
            limits.intervalMicros = interval;
            limits.samples = 40;
            watch(sampler, watchedLines(false), writer, sink, limits, stop);
            const std::string where = std::to_string(duration) + " us, interval " +
                                      std::to_string(interval);
            for (const std::uint64_t time : writer.changeTimes)
                EXPECT_LT(time, duration) << where;
            EXPECT_LE(writer.endTime, duration) << where;
            if (duration == 0)
                EXPECT_TRUE(writer.changeTimes.empty()) << where;
            else
                EXPECT_FALSE(writer.changeTimes.empty()) << where;
        }
    }
}

// A 100 Hz square wave watched on a machine that takes the CPU away: every
// change is recorded at or after its edge, within the record's resolution
// (100 us) unless the record marks the span as unseen; none is made up.
TEST(WatchOnABusyMachine, ChangesAreTrueOrInsideWhatTheRecordMarksUnseen)
{
    struct Stall {
        const char *name;
        std::int64_t atMicros;
        std::int64_t micros;
        bool beforeRead;
    };
    const Stall stalls[] = {
        {"none", 0, 0, true},
        {"before a read", 12000, 26000, true},
        {"between a read and the clock", 12000, 26000, false},
        {"across an edge", 14990, 30, true},
        {"just longer than the resolution, across an edge", 24950, 120, false},
    };
    for (const Stall &stall : stalls) {
        virtualpc::VirtualPc pc;
        pinlamp::testing::StallingClock clock(2);
        clock.drive(pc);
        const std::int64_t deviceStart = clock.now;
        std::string error;
        ASSERT_TRUE(virtualpc::configureScenario(pc, "no-plug,clock:13=100", error)) << error;
        pc.setRecording(false);
        auto system = sys::borrowVirtualPc(pc, pc);
        ports::Opened opened = system->openPort(ports::PortId::lpt(1));
        ASSERT_TRUE(opened.port);
        if (stall.micros) {
            const std::uint64_t read = clock.reads + std::uint64_t(stall.atMicros / 2);
            (stall.beforeRead ? clock.stallAfter : clock.stallBefore)[read] = stall.micros;
        }
        RecordingWriter writer;
        StringSink sink;
        WatchLimits limits;
        limits.durationMicros = 100000;
        std::atomic<bool> stop{false};
        acquisition::Acquisition taken(*opened.port, acquisition::kStatus,
                                       acquisition::Limits{100000, {}, 0, false}, stop);
        const WatchResult result = watch(taken, watchedLines(false), writer, sink, std::nullopt);
        const std::int64_t start = taken.start();
        const std::string where = stall.name;
        ASSERT_FALSE(writer.changeTimes.empty()) << where;
        for (const std::uint64_t time : writer.changeTimes) {
            const std::int64_t at = start + std::int64_t(time);
            // The square wave's last edge at or before the change.
            const std::int64_t edge = deviceStart + (at - deviceStart) / 5000 * 5000;
            const bool unseen = std::any_of(writer.unseen.begin(), writer.unseen.end(), [&](const auto &span) {
                return start + std::int64_t(span.first) <= edge && start + std::int64_t(span.second) >= at;
            });
            EXPECT_GE(at, edge) << where;
            EXPECT_TRUE(at - edge <= 100 || unseen)
                << where << ": a change at " << time << ", " << at - edge << " us after its edge";
        }
        // Nineteen edges after the start, fewer only where a stall hid them.
        EXPECT_LE(writer.changeTimes.size(), 19u) << where;
        if (writer.changeTimes.size() < 19) {
            EXPECT_GE(result.unseen.longestMicros, 5000) << where;
        }
        EXPECT_EQ(result.unseen.spans, stall.micros > 100 ? 1u : 0u) << where;
    }
}

// A sink that notes when it was flushed and how much it then held.
class FlushLog : public StringSink {
public:
    explicit FlushLog(const FakeClock &clock) : m_clock(clock) {}
    bool flush() override
    {
        flushes.push_back({m_clock.now, text().size()});
        return true;
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> flushes;

private:
    const FakeClock &m_clock;
};

// One change, then quiet inputs: the change reaches the disk about a
// second later at most, however the watch samples.
TEST(WatchFlush, AChangeWaitsNoLongerThanASecond)
{
    struct Case {
        std::uint64_t interval;
        std::uint64_t microsPerSample;
        std::uint64_t changeAt; // the sample that changes
    };
    const Case cases[] = {
        {0, 1000, 155},    // as fast as the port allows, a sample a millisecond
        {0, 3, 51000},     // a fast port
        {400000, 0, 1},    // a sample every 400 ms
        {5000000, 0, 1},   // one every 5 s
    };
    for (const Case &c : cases) {
        FakeClock clock;
        const std::uint64_t start = clock.now;
        ScriptedPort sampler;
        sampler.fake = &clock;
        sampler.microsPerSample = static_cast<std::int64_t>(c.microsPerSample);
        sampler.script.assign(c.changeAt, kAllLow);
        sampler.script.push_back(0x00);
        FlushLog sink(clock);
        const auto writer = makeTraceWriter(TraceFormat::Text, sink, "LPT1");
        WatchLimits limits;
        limits.intervalMicros = c.interval;
        limits.durationMicros = 20000000;
        std::atomic<bool> stop{false};
        watch(sampler, watchedLines(false), *writer, sink, limits, stop);

        // The change is the second line; a port read once a millisecond
        // has the whole record unseen, said in a line at the end.
        const std::size_t lineStart = sink.text().find('\n') + 1;
        const std::size_t changeEnds = sink.text().find('\n', lineStart) + 1;
        ASSERT_LT(lineStart, changeEnds) << "one change recorded";
        const std::uint64_t changeTime = std::stoull(sink.text().substr(lineStart));
        const auto flushed = std::find_if(sink.flushes.begin(), sink.flushes.end(),
                                          [&](const auto &flush) { return flush.second >= changeEnds; });
        const std::string where = "interval " + std::to_string(c.interval) + ", " +
                                  std::to_string(c.microsPerSample) + " us a sample, change at " +
                                  std::to_string(changeTime);
        ASSERT_NE(flushed, sink.flushes.end()) << where << ": the change was never flushed";
        EXPECT_LE(flushed->first - start, changeTime + 1050000) << where;
    }
}

// A sink whose reader goes away at a given time, as a pipe's does when
// `head` has read enough: only a look at the reader can tell, since quiet
// inputs give nothing to write.
class ReaderLeaves : public StringSink {
public:
    ReaderLeaves(const FakeClock &clock, std::uint64_t goneAt) : m_clock(clock), m_goneAt(goneAt) {}
    void checkReader() override
    {
        if (static_cast<std::uint64_t>(m_clock.now) >= m_goneAt)
            m_gone = true;
    }
    bool failed() const override { return m_gone; }

private:
    const FakeClock &m_clock;
    std::uint64_t m_goneAt;
    bool m_gone = false;
};

// Quiet inputs and no end set: the watch ends about a second after its
// reader has gone, however it samples, and ends its record.
TEST(WatchReader, AQuietWatchEndsSoonAfterItsReaderHasGone)
{
    struct Case {
        std::uint64_t interval;
        std::uint64_t microsPerSample;
    };
    const Case cases[] = {{0, 1000}, {0, 3}, {400000, 0}, {5000000, 0}, {3600000000ull, 0}};
    for (const Case &c : cases) {
        FakeClock clock;
        const std::uint64_t start = clock.now;
        const std::uint64_t goneAt = start + 2500000;
        ScriptedPort sampler;
        sampler.fake = &clock;
        sampler.microsPerSample = static_cast<std::int64_t>(c.microsPerSample);
        ReaderLeaves sink(clock, goneAt);
        RecordingWriter writer;
        WatchLimits limits;
        limits.intervalMicros = c.interval;
        limits.samples = 100000000; // a guard: the watch itself must end long before
        std::atomic<bool> stop{false};
        const WatchResult result =
            watch(sampler, watchedLines(false), writer, sink, limits, stop);
        const std::string where = "interval " + std::to_string(c.interval) + ", " +
                                  std::to_string(c.microsPerSample) + " us a sample";
        EXPECT_LE(clock.now, goneAt + 1050000) << where;
        EXPECT_LT(result.samples, 100000000u) << where;
        EXPECT_EQ(writer.events.back(), "end") << where;
    }
}

// The three formats, for one start, an unseen span and two changes.
TEST(Formats, EachWritesTheStartTheChangesAndWhatWasUnseen)
{
    const std::pair<TraceFormat, std::string> cases[] = {
        {TraceFormat::Text, "0 ack=Low busy=High paperend=Low select=Low error=Low\n"
                            "1000 error=High\n"
                            "1200 unseen until 2000\n"
                            "2500 ack=High busy=Low paperend=High error=Low\n"},
        {TraceFormat::Csv, "time_us,ack,busy,paperend,select,error\n"
                           "0,0,1,0,0,0\n"
                           "1000,0,1,0,0,1\n"
                           "unseen,1200,2000\n"
                           "2500,1,0,1,0,0\n"},
        {TraceFormat::Vcd, "$version pinlamp-cli $end\n"
                           "$timescale 1 us $end\n"
                           "$scope module LPT1__0x378_ $end\n"
                           "$var wire 1 A ack $end\n"
                           "$var wire 1 B busy $end\n"
                           "$var wire 1 C paperend $end\n"
                           "$var wire 1 D select $end\n"
                           "$var wire 1 E error $end\n"
                           "$var wire 1 F unseen $end\n"
                           "$upscope $end\n"
                           "$enddefinitions $end\n"
                           "#0\n"
                           "$dumpvars\n0A\n1B\n0C\n0D\n0E\n0F\n$end\n"
                           "#1000\n1E\n"
                           "#1200\n1F\n"
                           "#2000\n0F\n"
                           "#2500\n1A\n0B\n1C\n0E\n"
                           "#3000\n"},
    };
    for (const auto &[format, expected] : cases) {
        StringSink out;
        const auto writer = makeTraceWriter(format, out, "LPT1 (0x378)");
        writer->begin(watchedLines(false), 0b00010);  // busy high
        writer->change(1000, 0b00010, 0b10010);       // error high
        writer->unseenBegins(1200);                   // the port unread until 2000
        writer->unseenEnds(1200, 2000);
        writer->change(2500, 0b10010, 0b00101);       // three at once
        writer->end(3000);
        EXPECT_EQ(out.text(), expected) << static_cast<int>(format);
    }
}

// Each name the manual gives makes a record in that format; other spellings
// are refused rather than guessed at.
TEST(FormatNames, EachNameWritesItsFormat)
{
    const std::pair<const char *, const char *> cases[] = {
        {"text", "0 "}, {"csv", "time_us,"}, {"vcd", "$version "}};
    for (const auto &[name, start] : cases) {
        const auto format = parseTraceFormat(name);
        ASSERT_TRUE(format) << name;
        StringSink sink;
        const auto writer = makeTraceWriter(*format, sink, "LPT1");
        writer->begin(watchedLines(false), 0);
        EXPECT_THAT(sink.text(), ::testing::StartsWith(start)) << name;
    }
    for (const char *name : {"VCD", "", "wav", "text "})
        EXPECT_EQ(parseTraceFormat(name), std::nullopt) << name;
}

// A folder of the test's own, and what it holds.
class ScratchFolder : public ::testing::Test {
protected:
    ScratchFolder()
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(::testing::TempDir()) /
                 (std::string("pinlamp-") + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~ScratchFolder() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string path(const std::string &name) const { return (folder / name).string(); }
    static std::string contentOf(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void put(const std::string &file, const std::string &text)
    {
        std::ofstream(file, std::ios::binary) << text;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        return found;
    }
    std::filesystem::path folder;
};

TEST_F(ScratchFolder, ARecordReplacesTheOldFileOnlyWhenItEnds)
{
    const std::string target = path("trace.csv");
    put(target, "old\n");
    std::string error;
    {
        const auto record = RecordFile::create(target, error);
        ASSERT_TRUE(record) << error;
        record->write("new\n");
        ASSERT_TRUE(record->flush());
        // Written beside the file, which a reader still finds whole.
        EXPECT_EQ(contentOf(target), "old\n");
        EXPECT_EQ(names().size(), 2u);
        EXPECT_TRUE(record->commit()) << record->failure();
        record->write("after the end goes nowhere");
    }
    EXPECT_EQ(contentOf(target), "new\n");
    EXPECT_EQ(names(), std::vector<std::string>{"trace.csv"});

    {
        const auto abandoned = RecordFile::create(target, error);
        ASSERT_TRUE(abandoned) << error;
        abandoned->write("cut off mid-li");
        abandoned->flush();
    }
    EXPECT_EQ(contentOf(target), "new\n");
    EXPECT_EQ(names(), std::vector<std::string>{"trace.csv"}) << "the partial record is removed";
}

#ifndef _WIN32

constexpr uid_t kOtherUser = 65534;

// Works in a folder of its own until it ends: a path that begins with a
// link then begins in that folder.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path &folder)
        : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_previous); }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    std::filesystem::path m_previous;
};

// Everything under `folder`, links not followed: each entry's kind, and a
// link's target or a file's content.
std::map<std::string, std::string> snapshot(const std::filesystem::path &folder)
{
    std::map<std::string, std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            found[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            found[name] = "folder";
        else
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            found[name] = "file: " + text.str();
        }
    }
    return found;
}

// A link at each depth of the path, relative or absolute, reached through
// "..", in a chain or inside another link's target: the user's own is
// followed and the file it leads to replaced; one planted by another user
// is refused wherever it stands, and nothing is written anywhere.
TEST_F(ScratchFolder, ALinkOfAnotherUserIsNotFollowedAtAnyDepth)
{
    struct Link {
        std::string name;
        std::string leadsTo; // "@" stands for the case's folder
    };
    struct Case {
        const char *depth;
        std::string output;
        std::vector<Link> links;
        std::size_t planted; // the link that another user makes
        std::string written;
    };
    const Case cases[] = {
        {"first", "L/mid/t.csv", {{"L", "real"}}, 0, "real/mid/t.csv"},
        {"middle", "real/L/t.csv", {{"real/L", "@/real/mid"}}, 0, "real/mid/t.csv"},
        {"middle after ..", "real/mid/../L/t.csv", {{"real/L", "mid"}}, 0, "real/mid/t.csv"},
        {"last", "real/mid/L", {{"real/mid/L", "t.csv"}}, 0, "real/mid/t.csv"},
        {"last, leading nowhere yet", "real/mid/L", {{"real/mid/L", "not-yet"}}, 0,
         "real/mid/not-yet"},
        {"second of a chain", "C/t.csv", {{"C", "C2"}, {"C2", "real/../real/mid"}}, 1,
         "real/mid/t.csv"},
        {"inside a link's target", "A/t.csv", {{"A", "real/L"}, {"real/L", "mid"}}, 1,
         "real/mid/t.csv"},
    };
    int number = 0;
    for (const Case &c : cases) {
        for (const bool planted : {false, true}) {
            SCOPED_TRACE(std::string(c.depth) + (planted ? ", planted" : ", own"));
            if (planted && geteuid() != 0)
                continue; // a link of another user's can only be made as root
            const std::filesystem::path here = folder / std::to_string(++number);
            std::filesystem::create_directories(here / "real/mid");
            put((here / "real/mid/t.csv").string(), "precious\n");
            for (const Link &link : c.links) {
                std::string leadsTo = link.leadsTo;
                if (leadsTo[0] == '@')
                    leadsTo = here.string() + leadsTo.substr(1);
                std::filesystem::create_symlink(leadsTo, here / link.name);
            }
            if (planted) {
                ASSERT_EQ(lchown((here / c.links[c.planted].name).c_str(), kOtherUser, kOtherUser),
                          0);
            }
            auto expected = snapshot(here);
            if (!planted)
                expected[c.written] = "file: new\n";

            const WorkingFolder working(here);
            std::string error;
            const auto record = RecordFile::create(c.output, error);
            if (planted) {
                EXPECT_EQ(record, nullptr);
                EXPECT_THAT(error,
                            HasSubstr("a symbolic link of another user, which is not followed"));
            } else {
                ASSERT_TRUE(record) << error;
                record->write("new\n");
                EXPECT_TRUE(record->commit()) << record->failure();
            }
            EXPECT_EQ(snapshot(here), expected);
        }
    }
}

// A chain of links is followed as far as the kernel follows one; a longer
// chain, or a loop, is refused as the kernel refuses it.
TEST_F(ScratchFolder, LinksAreFollowedAsFarAsTheKernelFollowsThem)
{
    put(path("t.csv"), "old\n");
    std::string previous = "t.csv";
    for (int link = 1; link <= 41; ++link) {
        const std::string name = "l" + std::to_string(link);
        std::filesystem::create_symlink(previous, path(name));
        previous = name;
    }
    std::filesystem::create_symlink("loop", path("loop"));
    std::filesystem::create_symlink("b", path("a"));
    std::filesystem::create_symlink("a", path("b"));
    const auto before = snapshot(folder);

    ReplacementFile file;
    ASSERT_EQ(file.open(path("l40")), 0);
    std::fputs("new\n", file.stream());
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(contentOf(path("t.csv")), "new\n");
    for (const char *name : {"l41", "loop", "a/t.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(file.open(path(name)), ELOOP);
    }
    auto expected = before;
    expected["t.csv"] = "file: new\n";
    EXPECT_EQ(snapshot(folder), expected);
}

// The temporary that a writer killed outright leaves beside the file, named
// after it as a long name's is too, goes when the file is next written;
// anything else stays: another file's, a live writer's, another user's, a
// link or a folder of that name, and names that only look alike.
TEST_F(ScratchFolder, TheLeftoverOfAWriterThatDiedIsRemovedAndNothingElse)
{
    const std::string longest(251, 'n');
    std::string cyrillic;
    for (int letter = 0; letter < 127; ++letter)
        cyrillic += "ф";
    for (const std::string &name : {std::string("t.csv"), longest + ".csv", cyrillic + "x"}) {
        SCOPED_TRACE(name.size());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string target = path(name);
        put(target, "old\n");

        const pid_t writer = fork();
        if (writer == 0) {
            ReplacementFile cut;
            if (cut.open(target) != 0 || std::fputs("cut off", cut.stream()) < 0 ||
                std::fflush(cut.stream()) != 0)
                _exit(1);
            _exit(0); // as a kill would: nothing abandoned
        }
        int status = -1;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_EQ(status, 0);
        auto leftovers = names();
        ASSERT_EQ(leftovers.size(), 2u);
        const std::string dead = std::to_string(writer);
        std::vector<std::string> kept{name};
        if (name == "t.csv") {
            kept = {name,
                    "t.csv." + dead + ".new",
                    "t.csv." + dead + ".0.new.bak",
                    "t.csv.0" + dead + ".0.new",
                    "t.csv." + dead + ".0.NEW",
                    "t.csv." + dead + ".-1.new",
                    "xt.csv." + dead + ".0.new",
                    "u.csv." + dead + ".0.new",
                    "t.csv." + std::to_string(getpid()) + ".99999.new",
                    "t.csv.1.0.new"};
            for (std::size_t i = 1; i < kept.size(); ++i)
                put(path(kept[i]), "not a leftover\n");
            kept.push_back("t.csv." + dead + ".7.new");
            std::filesystem::create_directory(path(kept.back()));
            kept.push_back("t.csv." + dead + ".8.new");
            std::filesystem::create_symlink("u.csv." + dead + ".0.new", path(kept.back()));
            if (geteuid() == 0) {
                kept.push_back("t.csv." + dead + ".9.new");
                put(path(kept.back()), "another user's\n");
                ASSERT_EQ(chown(path(kept.back()).c_str(), kOtherUser, kOtherUser), 0);
            }
        }

        // A writer still at work: its temporary is left alone.
        ReplacementFile live;
        ASSERT_EQ(live.open(target), 0);
        std::string error;
        const auto record = RecordFile::create(target, error);
        ASSERT_TRUE(record) << error;
        record->write("new\n");
        ASSERT_TRUE(record->commit()) << record->failure();
        EXPECT_EQ(contentOf(target), "new\n") << "written under exactly its name";
        std::fputs("live\n", live.stream());
        EXPECT_EQ(live.commit(), 0) << "the live writer's temporary was taken";
        EXPECT_EQ(contentOf(target), "live\n");
        std::sort(kept.begin(), kept.end());
        auto left = names();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, kept);
        if (name == "t.csv") {
            EXPECT_EQ(contentOf(path("u.csv." + dead + ".0.new")), "not a leftover\n");
        }
    }
    // A byte more than the folder takes is refused before anything is written.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string error;
    EXPECT_EQ(RecordFile::create(path(longest + ".csvx"), error), nullptr);
    EXPECT_EQ(error, std::strerror(ENAMETOOLONG));
    EXPECT_TRUE(names().empty());
}

#endif

// The whole command on the virtual PC, into a file.
TEST_F(CliTest, WatchWritesItsRecordToAFile)
{
    const std::string path = ::testing::TempDir() + "pinlamp-watch-test.vcd";
    const CliResult result = run({"--port", "LPT2", "watch", "--for", "20ms", "--format", "vcd",
                                  "--output", path});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith("pinlamp-cli: "));
    EXPECT_THAT(result.err, HasSubstr(" samples per second), 0 changes recorded; "));
    std::FILE *file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char text[4096] = {};
    const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::remove(path.c_str());
    EXPECT_THAT(std::string(text, size), StartsWith("$version pinlamp-cli $end\n"));
    EXPECT_THAT(std::string(text, size), HasSubstr("$scope module LPT2 $end\n"));
}

TEST_F(CliTest, WatchSaysWhenItsFileCannotBeMade)
{
    const CliResult result =
        run({"watch", "--for", "1ms", "--output", ::testing::TempDir() + "no/such/folder/x.vcd"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("pinlamp-cli: cannot create "));
}

#ifndef _WIN32
// A FIFO that no one reads yet cannot take a record: each command that
// writes one says so in words that lead to the fix, not as a missing device.
TEST_F(CliTest, AFifoNoOneReadsIsSaidSoByEachCommandThatWritesAFile)
{
    const std::string fifo = ::testing::TempDir() + "pinlamp-unread-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::vector<std::string> commands[] = {
        {"watch", "--for", "1ms", "--output", fifo},
        {"triggers", "--for", "1ms", "--output", fifo},
        {"send", "5", "--width", "1ms", "--gap", "1ms", "--log", fifo},
    };
    for (const auto &words : commands) {
        const CliResult result = run(words);
        EXPECT_EQ(result.status, 1) << words[0];
        EXPECT_THAT(result.err, HasSubstr("cannot create " + fifo +
                                          ": no one reads this FIFO: a reader must open it "
                                          "first, then the command"))
            << result.err;
    }
    std::remove(fifo.c_str());
}
#endif

} // namespace
