// Trigger codes through a port of the virtual PC: the codes:FILE device on
// the data pins, sampled on the PC's simulated clock; and the triggers and
// send verbs as a user runs them.
#include "cli/engines/trigger_receiver.h"
#include "cli/engines/trigger_match.h"
#include "cli_fixture.h"
#include "fake_clock.h"
#include "stalling_clock.h"
#include "homes/virtual/scenario.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace pinlamp;
using namespace pinlamp::cli;
using namespace pinlamp::cli::clitest;
using ::testing::HasSubstr;

namespace {

// A file in the test's own temporary folder, removed with the test.
class TempFile {
public:
    explicit TempFile(const std::string &text, const std::string &name = "codes.csv")
    {
        m_path = std::filesystem::temp_directory_path() /
                 ("pinlamp_triggers_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name);
        std::ofstream(m_path, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

class SimulatedTriggers : public ::testing::Test {
protected:
    SimulatedTriggers() { clock.drive(pc); }

    // Records LPT1's data lines, turned to inputs, for `micros` of the
    // PC's time with a sample every `step`.
    CodeDetector record(const std::string &scenario, std::int64_t micros, std::int64_t step = 3,
                        CodeSettings settings = {})
    {
        std::string error;
        EXPECT_TRUE(virtualpc::configureScenario(pc, scenario, error)) << error;
        pc.setRecording(false);
        auto system = sys::borrowVirtualPc(pc, pc);
        ports::Opened opened = system->openPort(ports::PortId::lpt(1));
        EXPECT_TRUE(opened.port);
        CodeDetector detector(settings);
        if (!opened.port)
            return detector;
        opened.port->write(ports::Register::Control, 0x20);
        clock.step = step;
        ReceiveLimits limits;
        limits.durationMicros = micros;
        std::atomic<bool> stop{false};
        receiveCodes(*opened.port, detector, limits, stop);
        return detector;
    }

    virtualpc::VirtualPc pc;
    pinlamp::testing::StallingClock clock;
};

TEST_F(SimulatedTriggers, TheCodesDeviceMakesCodesAndBitSkewMakesTransitions)
{
    // 0x01 to 0x06 by way of 0x07 for 4 us, as bits that do not change at once.
    const TempFile file("time_us,code\n1000,1\n6000,0\n20000,7\n20004,6\n25000,0\n"
                        "40000,6\n40300,0\n41000,6\n46000,0\n60000,9\n");
    const CodeDetector detector = record("no-plug,codes:" + file.path(), 80000);
    ASSERT_EQ(detector.codes().size(), 5u);
    const auto &codes = detector.codes();
    EXPECT_EQ(codes[0].value, 1);
    EXPECT_NEAR(static_cast<double>(codes[0].widthMicros), 5000, 6);
    EXPECT_EQ(codes[1].value, 6);
    EXPECT_NEAR(static_cast<double>(codes[1].onsetMicros - codes[0].onsetMicros), 19004, 6);
    EXPECT_EQ(codes[2].flags, unsigned{kFlagShort});
    EXPECT_EQ(codes[3].flags, unsigned{kFlagRepeat});
    EXPECT_EQ(codes[4].flags, unsigned{kFlagHeld});
    EXPECT_EQ(detector.transitionCount(), 1u);
    EXPECT_EQ(detector.transitions()[0].value, 7);
    // From the start of the read before to the end of the one that saw it.
    EXPECT_LE(codes[1].onsetUncertaintyMicros, 6);
}

// On a machine that takes the CPU away, each code's onset and width hold
// the truth within the uncertainty they are given, or the record says it
// could have missed what it did not see: a table of stalls before a read,
// between a read and the clock, and across an edge.
TEST(TriggersOnABusyMachine, TimesHoldTheTruthWithinTheirUncertaintyAcrossStalls)
{
    // Five codes 10, 5, 2, 20 and 3 ms wide, 10 ms apart.
    const std::vector<std::array<std::int64_t, 3>> sent = {
        {1, 5000, 15000}, {2, 25000, 30000}, {3, 40000, 42000}, {4, 52000, 72000}, {5, 82000, 85000}};
    std::string rows = "time_us,code\n";
    for (const auto &[value, on, off] : sent)
        rows += std::to_string(on) + "," + std::to_string(value) + "\n" + std::to_string(off) + ",0\n";
    const TempFile file(rows);
    struct Stall {
        const char *name;
        std::int64_t atMicros; // into the record, on the device's time
        std::int64_t micros;
        bool beforeRead;       // else between the read and the clock
    };
    const Stall stalls[] = {
        {"none", 0, 0, true},
        {"before a read, inside a code", 8000, 4000, true},
        {"after a read, inside a code", 8000, 4000, false},
        {"across an onset", 24000, 3000, true},
        {"across an end", 29500, 1200, false},
        {"longer than a whole code", 39000, 6000, true},
        {"across a whole code, after the read", 39500, 5000, false},
        {"short, at an onset", 51990, 80, true},
    };
    for (const Stall &stall : stalls) {
        virtualpc::VirtualPc pc;
        pinlamp::testing::StallingClock clock(3);
        clock.drive(pc);
        const std::int64_t start = clock.now;
        std::string error;
        ASSERT_TRUE(virtualpc::configureScenario(pc, "no-plug,codes:" + file.path(), error)) << error;
        pc.setRecording(false);
        auto system = sys::borrowVirtualPc(pc, pc);
        ports::Opened opened = system->openPort(ports::PortId::lpt(1));
        ASSERT_TRUE(opened.port);
        opened.port->write(ports::Register::Control, 0x20);
        // The read whose clock falls at the stall's time: one a 3 us step.
        if (stall.micros) {
            const std::uint64_t read = clock.reads + std::uint64_t(stall.atMicros / 3);
            (stall.beforeRead ? clock.stallAfter : clock.stallBefore)[read] = stall.micros;
        }
        CodeDetector detector({});
        ReceiveLimits limits;
        limits.durationMicros = 95000;
        std::atomic<bool> stop{false};
        const ReceiveResult result = receiveCodes(*opened.port, detector, limits, stop);
        const std::string where = stall.name;
        std::size_t next = 0;
        for (const TriggerCode &code : detector.codes()) {
            while (next < sent.size() && sent[next][0] != code.value)
                ++next;
            ASSERT_LT(next, sent.size()) << where << ": a code never sent, " << int(code.value);
            const std::int64_t onset = detector.firstMicros() + code.onsetMicros;
            const std::int64_t trueOnset = start + sent[next][1];
            const std::int64_t trueWidth = sent[next][2] - sent[next][1];
            EXPECT_LE(trueOnset, onset) << where << " code " << int(code.value);
            EXPECT_GE(trueOnset, onset - code.onsetUncertaintyMicros) << where << " code " << int(code.value);
            EXPECT_LE(std::abs(code.widthMicros - trueWidth), code.widthUncertaintyMicros)
                << where << " code " << int(code.value) << ": " << code.widthMicros << " for "
                << trueWidth;
        }
        // What is missing was not seen, and the record says it.
        if (detector.codes().size() < sent.size()) {
            EXPECT_GE(result.unseen.longestMicros, 2000) << where;
        }
        EXPECT_EQ(result.unseen.spans, stall.micros > 100 ? 1u : 0u) << where;
        if (stall.micros > 100) {
            EXPECT_GE(result.unseen.longestMicros, stall.micros) << where;
        }
    }
}

// The record says what it did not see, in each format, and a stall longer
// than --min-width makes it incomplete, which --fail-on incomplete fails.
TEST_F(CliTest, ARecordMarksWhatItDidNotSeeAndMayFailOnIt)
{
    const TempFile file("time_us,code\n5000,1\n15000,0\n25000,2\n30000,0\n");
    struct Row {
        std::int64_t stall;
        std::vector<std::string> words;
        int status;
        std::vector<const char *> said;
    };
    const Row rows[] = {
        {0, {"--format", "json", "--fail-on", "incomplete"}, 0, {"\"complete\": true", "\"unseen\": []"}},
        {6000, {"--format", "json"}, 0, {"\"complete\": false", "\"from_us\": "}},
        {6000, {"--format", "json", "--fail-on", "incomplete,short"}, 1, {"\"complete\": false"}},
        {600, {"--format", "json", "--fail-on", "incomplete"}, 0, {"\"complete\": true", "\"unseen_spans\": 1"}},
        {6000, {"--format", "csv"}, 0, {"\nunseen,"}},
        {6000, {"--format", "vcd"}, 0, {" unseen $end", "\n1)\n"}},
        {6000, {}, 0, {"incomplete: the port went unread for up to"}},
    };
    pinlamp::testing::StallingClock clock(3);
    clock.drive(pc);
    for (const Row &row : rows) {
        std::string error;
        ASSERT_TRUE(virtualpc::configureScenario(pc, "no-plug,codes:" + file.path(), error)) << error;
        pc.setRecording(false);
        clock.stallAfter.clear();
        if (row.stall)
            clock.stallAfter[clock.reads + 7000] = row.stall;
        std::vector<std::string> words = {"triggers", "--for", "40ms"};
        words.insert(words.end(), row.words.begin(), row.words.end());
        const CliResult result = run(words);
        const std::string where = std::to_string(row.stall) + " " + (row.words.empty() ? "text" : row.words[1]);
        EXPECT_EQ(result.status, row.status) << where << "\n" << result.out << result.err;
        for (const char *said : row.said)
            EXPECT_THAT(result.out, HasSubstr(said)) << where;
    }
}

TEST_F(SimulatedTriggers, ACodeHeldAtTheEndIsFlaggedHeld)
{
    const TempFile file("time_us,code\n1000,9\n");
    const CodeDetector detector = record("no-plug,codes:" + file.path(), 5000);
    ASSERT_EQ(detector.codes().size(), 1u);
    EXPECT_EQ(detector.codes()[0].flags, unsigned{kFlagHeld});
}

TEST_F(SimulatedTriggers, CodesAtTheEdgeOfTheSettleTime)
{
    // Held for 60 and 40 us, sampled every 2 us, settle 50 us.
    const TempFile file("time_us,code\n1000,3\n1060,0\n5000,4\n5040,0\n");
    CodeSettings settings;
    settings.settleMicros = 50;
    const CodeDetector detector = record("no-plug,codes:" + file.path(), 8000, 2, settings);
    ASSERT_EQ(detector.codes().size(), 1u);
    EXPECT_EQ(detector.codes()[0].value, 3);
    EXPECT_EQ(detector.transitionCount(), 1u);
}

std::vector<ExpectedCode> expectedFrom(const std::string &csv)
{
    std::istringstream in(csv);
    std::vector<ExpectedCode> codes;
    std::string error;
    EXPECT_TRUE(readExpectedCodes(in, codes, error)) << error;
    return codes;
}

TEST_F(SimulatedTriggers, AKnownOffsetAndJitterAreFoundWithinTheSamplingUncertainty)
{
    // 100 codes every 30 ms that arrive 3.4 ms late, give or take 0.2 ms.
    std::string sent = "code,time_ms\n";
    std::string arriving = "time_us,code\n";
    for (int i = 0; i < 100; ++i) {
        const int at = 10000 + i * 30000;
        const int jitter = (i % 2 ? 1 : -1) * 20 * (i % 11);
        sent += std::to_string(1 + i) + "," + std::to_string(at / 1000.0) + "\n";
        arriving += std::to_string(at + 3400 + jitter) + "," + std::to_string(1 + i) + "\n" +
                    std::to_string(at + 3400 + jitter + 5000) + ",0\n";
    }
    const TempFile file(arriving);
    const std::int64_t step = 5;
    const CodeDetector detector = record("no-plug,codes:" + file.path(), 3100000, step);
    // The record starts one sample after the device: its times are the
    // device's less that sample.
    const MatchResult match = matchCodes(expectedFrom(sent), detector.codes());
    EXPECT_TRUE(match.clean());
    ASSERT_TRUE(match.offsetMicros);
    EXPECT_NEAR(*match.offsetMicros, 3400, 2 * step);
    EXPECT_NEAR(match.jitterMax, 200, 2 * step);
}

TEST_F(SimulatedTriggers, MissingExtraAndWrongCodesAreFoundInTheirPlaces)
{
    const std::string sent = "code,time_us\n1,10000\n2,40000\n3,70000\n4,100000\n5,130000\n";
    // 2 never came, 4 came as 12, and a 99 came that nobody sent.
    const TempFile file("time_us,code\n10000,1\n15000,0\n70000,3\n75000,0\n85000,99\n90000,0\n"
                        "100000,12\n105000,0\n130000,5\n135000,0\n");
    const CodeDetector detector = record("no-plug,codes:" + file.path(), 150000, 5);
    const MatchResult match = matchCodes(expectedFrom(sent), detector.codes());
    ASSERT_EQ(match.missing.size(), 1u);
    EXPECT_EQ(match.missing[0].place, 2u);
    ASSERT_EQ(match.extra.size(), 1u);
    EXPECT_EQ(match.extra[0].value, 99);
    ASSERT_EQ(match.wrong.size(), 1u);
    EXPECT_EQ(match.wrong[0].place, 4u);
    EXPECT_EQ(match.wrong[0].received, 12);
}

TEST(ReceiveLoop, AStopEndsTheRecordWithTheCodeOnHeld)
{
    // A port that shows 5 from its 100th read and asks to stop at its 500th,
    // a read every 10 us.
    class Port : public ports::Port {
    public:
        Port(std::atomic<bool> &stop, pinlamp::testing::StallingClock &clock)
            : ports::Port(ports::PortId::lpt(1), {}), m_stop(stop), m_clock(clock)
        {
        }
        bool read(ports::Register, std::uint8_t &value) override
        {
            ++m_count;
            value = m_count >= 100 ? 5 : 0;
            if (m_count == 500)
                m_stop = true;
            return true;
        }
        bool write(ports::Register, std::uint8_t) override { return true; }
        ports::Clock &clock() const override { return m_clock; }

    private:
        std::atomic<bool> &m_stop;
        pinlamp::testing::StallingClock &m_clock;
        std::int64_t m_count = 0;
    };
    std::atomic<bool> stop{false};
    pinlamp::testing::StallingClock clock(10);
    Port port(stop, clock);
    CodeDetector detector({});
    const ReceiveResult result = receiveCodes(port, detector, {}, stop);
    EXPECT_TRUE(result.stopped);
    ASSERT_EQ(detector.codes().size(), 1u);
    EXPECT_EQ(detector.codes()[0].flags, unsigned{kFlagHeld});
    EXPECT_EQ(detector.codes()[0].widthMicros, 4000);
}

// The verbs as a user runs them.

TEST_F(CliTest, TriggersRefusesAPortWhoseDataLinesReadBackTheLatch)
{
    pc.adapter(0x378).setBidirectional(false);
    pc.adapter(0x378).write(0, 0x3C);
    pc.adapter(0x378).write(2, 0x04);
    const CliResult result = run({"triggers", "--for", "10ms", "--format", "json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("LPT1 (0x378) cannot receive: its data lines read back"));
    EXPECT_EQ(result.out, ""); // no record of what the port itself writes
    EXPECT_EQ(pc.adapter(0x378).dataLatch(), 0x3C);
    EXPECT_EQ(pc.adapter(0x378).controlLatch(), 0x04);
}

TEST_F(CliTest, TriggersFromAnotherPortOverTheCableTellsEachCodesLatency)
{
    // Both ports on the PC's time, a read every 3 us: no busy machine
    // holds the sampling back.
    pinlamp::testing::StallingClock clock(3);
    clock.drive(pc);
    std::string error;
    ASSERT_TRUE(virtualpc::configureScenario(pc, "no-plug,cable", error)) << error;
    pc.setRecording(false);
    pc.adapter(0x278).write(0, 0x81);
    const CliResult result = run({"triggers", "--from", "LPT2", "--sweep", "1-6", "--width",
                                  "2ms", "--gap", "3ms", "--format", "json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json record = Json::parse(result.out);
    ASSERT_EQ(record["codes"].size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const Json &code = record["codes"][i];
        EXPECT_EQ(code["value"], i + 1);
        EXPECT_EQ(code["flags"], Json::array());
        // One clock on both sides: the code arrives after its write returned.
        ASSERT_TRUE(code["latency_us"].is_number());
        EXPECT_GE(code["latency_us"].get<std::int64_t>(), 0);
        // The width is the real clock's here: a code written late by a busy
        // machine is really shorter, so only its sense is checked; the
        // simulated clock's tests hold widths exactly.
        EXPECT_GT(code["width_us"].get<std::int64_t>(), 0);
        EXPECT_LT(code["width_us"].get<std::int64_t>(), 2000 + 50000);
    }
    EXPECT_EQ(record["match"]["missing"], Json::array());
    EXPECT_EQ(record["per_value"].size(), 6u);
    EXPECT_TRUE(record["summary"]["samples"].get<std::uint64_t>() > 0);
    // The sender is put back as it was found.
    EXPECT_EQ(pc.adapter(0x278).dataLatch(), 0x81);
}

TEST_F(CliTest, TriggersWritesTheCodesAsAValueChangeDumpOfTheDataLines)
{
    pinlamp::testing::StallingClock clock(3);
    clock.drive(pc);
    std::string error;
    ASSERT_TRUE(virtualpc::configureScenario(pc, "no-plug,cable", error)) << error;
    pc.setRecording(false);
    const CliResult result = run({"triggers", "--from", "LPT2", "5", "--width", "2ms", "--gap",
                                  "3ms", "--format", "vcd"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("$var wire 1 ! d0 $end"));
    EXPECT_THAT(result.out, HasSubstr("$var wire 1 ( d7 $end"));
    // 5 is d0 and d2 rising together, then falling together.
    const auto rise = result.out.find("\n1!\n1#\n");
    ASSERT_NE(rise, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n0!\n0#\n", rise), std::string::npos) << result.out;
    // The match goes to standard error, where the record has no place for it.
    EXPECT_THAT(result.err, HasSubstr("match: 1 matched, 0 missing, 0 extra, 0 wrong"));
}

TEST_F(CliTest, AFlagThatFailOnNamesEndsWithStatusOne)
{
    pinlamp::testing::StallingClock clock(3);
    clock.drive(pc);
    std::string error;
    ASSERT_TRUE(virtualpc::configureScenario(pc, "no-plug,cable", error)) << error;
    pc.setRecording(false);
    // Two equal codes with a 0 between far shorter than --min-gap.
    const std::vector<std::string> words{"triggers", "--from", "LPT2", "5", "--repeat", "2",
                                         "--width", "2ms", "--gap", "200us", "--min-gap", "10s",
                                         "--format", "csv"};
    const CliResult flagged = run(words);
    EXPECT_EQ(flagged.status, 0) << flagged.err;
    EXPECT_THAT(flagged.out, HasSubstr(",repeat"));
    std::vector<std::string> failing = words;
    failing.insert(failing.end(), {"--fail-on", "short,repeat"});
    const CliResult failed = run(failing);
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.err, HasSubstr("flagged codes: repeat"));
}

TEST_F(CliTest, TriggersMatchesAgainstAnExpectFileAndFailsOnWhatIsWrong)
{
    const TempFile expect("code,time_ms\n1,10\n2,110\n3,210\n", "expect.csv");
    const TempFile codes("time_us,code\n0,0\n", "codes.csv");
    std::string error;
    ASSERT_TRUE(virtualpc::configureScenario(pc, "no-plug,codes:" + codes.path(), error)) << error;
    const CliResult result =
        run({"triggers", "--for", "20ms", "--expect", expect.path(), "--format", "json"});
    EXPECT_EQ(result.status, 1);
    const Json record = Json::parse(result.out);
    EXPECT_EQ(record["match"]["missing"].size(), 3u);
    EXPECT_EQ(record["match"]["missing"][1]["place"], 2);
    EXPECT_EQ(record["match"]["offset_us"], nullptr);
}

TEST_F(CliTest, TriggersAndSendSayWhatIsWrongWithTheirWords)
{
    const TempFile bad("code,when\n1,2\n", "bad.csv");
    const TempFile escaping("code,time_us\n1,10\n\x1B[2J\x1B[H,20\n", "escaping.csv");
    struct Case {
        std::vector<std::string> words;
        int status;
        const char *said;
    };
    const Case cases[] = {
        {{"triggers", "--format", "xml"}, 2, "--format takes text, csv, json or vcd"},
        {{"triggers", "--fail-on", "short,loud"}, 2, "--fail-on takes flags"},
        {{"triggers", "--sweep", "1-3"}, 2, "go with --from PORT"},
        {{"triggers", "--from", "LPT1", "5"}, 2, "--from names the port that records"},
        {{"triggers", "--from", "LPT2"}, 2, "no code given"},
        // A file that is not what it must be is bad input, as a bad codes:FILE is.
        {{"triggers", "--expect", bad.path()}, 2, "the header names no column"},
        {{"triggers", "--expect", bad.path() + ".absent"}, 2, "the file cannot be opened"},
        {{"triggers", "--expect", escaping.path()}, 2, "line 3: '\\x1B[2J\\x1B[H' is no code"},
        {{"send", "0"}, 2, "'0' is no code"},
        {{"send", "--sweep", "9-3"}, 2, "--sweep takes FIRST-LAST"},
        {{"send", "1", "--width", "0"}, 2, "--width takes a duration"},
        {{"send", "1", "--log", "/nonexistent-folder/log.csv"}, 1, "cannot create"},
    };
    for (const Case &c : cases) {
        const CliResult result = run(c.words);
        EXPECT_EQ(result.status, c.status) << c.words[1] << " " << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.said)) << result.err;
        for (const char byte : result.err)
            EXPECT_TRUE(static_cast<unsigned char>(byte) >= 0x20 || byte == '\n') << result.err;
    }
    // Nothing reached a port before the words were found wrong.
    EXPECT_EQ(pc.writes().size(), 0u);
}

TEST_F(CliTest, SendWritesEachCodeThenZeroAndLogsWhatExpectReads)
{
    FakeClock clock;
    pc.setTime(clock);
    pc.adapter(0x378).write(0, 0x42);
    pc.adapter(0x378).write(2, 0x06);
    pc.clearRecord();
    const TempFile log("", "log.csv");
    const CliResult result = run({"send", "7", "9", "--width", "1ms", "--gap", "1ms", "--repeat",
                                  "2", "--log", log.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<int> data;
    for (const auto &access : pc.writes()) {
        if (access.address == 0x378)
            data.push_back(access.value);
    }
    // 0 first, each code then 0, and the latch as it was found.
    EXPECT_EQ(data, (std::vector<int>{0, 7, 0, 9, 0, 7, 0, 9, 0, 0x42}));
    EXPECT_EQ(pc.adapter(0x378).controlLatch(), 0x06);
    std::ifstream written(log.path());
    std::vector<ExpectedCode> codes;
    std::string error;
    ASSERT_TRUE(readExpectedCodes(written, codes, error)) << error;
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes[0].micros, 0);
    EXPECT_EQ(codes[3].value, 9);
    EXPECT_EQ(codes[3].micros, 3 * 2000);
    // The late_us column is the log's own: what --expect reads is the rest.
    std::ifstream again(log.path());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}),
              "code,time_us,late_us\n7,0,0\n9,2000,0\n7,4000,0\n9,6000,0\n");
    EXPECT_THAT(result.out, HasSubstr("\n4 codes sent\nstep kept: the mean 0% from the 2.000 ms "
                                      "asked, within 1%\n"));
}

} // namespace
