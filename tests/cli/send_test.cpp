// How send keeps its grid when the program is held back: each code due on
// its grid point, the gaps after a late code shortened down to the least
// gap until the codes are back on it, a code too late for any of its width
// skipped; the log's late_us, the summary, and the exit status. All on a
// clock that moves only as the program looks at it or sleeps, held back
// where each case says.
#include "cli/engines/trigger_sender.h"
#include "cli/engines/expected_codes.h"
#include "cli_fixture.h"
#include "fake_clock.h"

#include "homes/virtual/virtual_pc.h"
#include "lptio/connection_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace pinlamp;
using namespace pinlamp::cli;
using namespace pinlamp::cli::clitest;
using ::testing::HasSubstr;

namespace {

// Every write to the data register, with its time on the clock.
class TimedPort : public ports::Port {
public:
    TimedPort(ports::Port &inner, FakeClock &clock)
        : Port(inner.id(), inner.label()), m_inner(inner), m_clock(clock)
    {
    }
    bool read(ports::Register reg, std::uint8_t &value) override { return m_inner.read(reg, value); }
    bool write(ports::Register reg, std::uint8_t value) override
    {
        if (reg == ports::Register::Data)
            writes.push_back({value, m_clock.time() / 1000});
        return m_inner.write(reg, value);
    }
    ports::Clock &clock() const override { return m_clock; }

    std::vector<std::pair<int, std::int64_t>> writes; // value, microseconds

private:
    ports::Port &m_inner;
    FakeClock &m_clock;
};

struct Held {
    std::int64_t at = 0; // microseconds after the first code's write
    std::int64_t length = 0;
};

using Writes = std::vector<std::pair<int, std::int64_t>>;

// What a plan of codes 1, 2, 3 ... did when held back: each write (the
// value and its time, in microseconds from the first code's), each sent
// code's lateness, and how many were skipped.
struct Sent {
    Writes writes;
    std::vector<std::int64_t> late;
    std::vector<std::uint32_t> indices;
    std::uint64_t skipped = 0;
};

Sent sendHeld(std::size_t codes, std::int64_t width, std::int64_t gap,
              std::optional<std::int64_t> minGap, Held held, bool skipPassed = true)
{
    virtualpc::VirtualPc pc;
    virtualpc::VirtualPc::configureDemo(pc);
    FakeClock clock;
    pc.setTime(clock);
    TLptPortConnection connection(pc);
    ConnectionPort inner(connection, pc, ports::PortId::lpt(1));
    TimedPort port(inner, clock);
    SendPlan plan;
    for (std::size_t code = 1; code <= codes; ++code)
        plan.codes.push_back(static_cast<std::uint8_t>(code));
    plan.widthMicros = width;
    plan.gapMicros = gap;
    plan.minGapMicros = minGap;
    plan.skipPassed = skipPassed;
    CodeSender sender(port, plan, [&clock] { return clock.micros(); });
    DeadlineWaiter waiter(clock);
    const std::int64_t start = clock.time();
    if (held.length)
        clock.stall(start + held.at * 1000, held.length * 1000);
    const SendRun run = sendCodes(sender, waiter, nullptr);
    EXPECT_FALSE(run.portFailed);
    EXPECT_FALSE(run.stopped);

    Sent sent;
    for (const auto &[value, micros] : port.writes)
        sent.writes.push_back({value, micros - start / 1000});
    for (const SentCode &code : sender.sent()) {
        sent.late.push_back(sender.lateMicros(code));
        sent.indices.push_back(code.index);
    }
    sent.skipped = sender.skipped();
    return sent;
}

TEST(SendGrid, ALateCodeShortensTheGapsAfterItUntilTheCodesAreBackOnTheGrid)
{
    const struct Case {
        const char *name;
        std::size_t codes;
        std::int64_t width, gap;
        std::optional<std::int64_t> minGap;
        Held held;
        Writes writes;
        std::vector<std::int64_t> late;
        std::vector<std::uint32_t> indices;
        std::uint64_t skipped;
    } cases[] = {
        {"on time", 3, 2000, 3000, std::nullopt, {},
         {{1, 0}, {0, 2000}, {2, 5000}, {0, 7000}, {3, 10000}, {0, 12000}},
         {0, 0, 0}, {0, 1, 2}, 0},
        // Held from 4.5 to 6.5 ms: code 2, due at 5 ms, comes 1.5 ms late,
        // within the 3 ms gap; the gap after it is 1.5 ms short.
        {"late by less than the gap", 4, 2000, 3000, std::nullopt, {4500, 2000},
         {{1, 0}, {0, 2000}, {2, 6500}, {0, 8500}, {3, 10000}, {0, 12000}, {4, 15000}, {0, 17000}},
         {0, 1500, 0, 0}, {0, 1, 2, 3}, 0},
        // 3 ms late with a gap of 2 ms: each gap after is 1 ms, the least,
        // until the grid is met two codes later.
        {"late by more than the gap", 5, 5000, 2000, std::nullopt, {6500, 3500},
         {{1, 0}, {0, 5000}, {2, 10000}, {0, 15000}, {3, 16000}, {0, 21000}, {4, 22000},
          {0, 27000}, {5, 28000}, {0, 33000}},
         {0, 3000, 2000, 1000, 0}, {0, 1, 2, 3, 4}, 0},
        // The same with a least gap as long as the gap: never shortened,
        // every code after stays as late.
        {"a least gap of the whole gap", 4, 5000, 2000, 2000, {6500, 3500},
         {{1, 0}, {0, 5000}, {2, 10000}, {0, 15000}, {3, 17000}, {0, 22000}, {4, 24000},
          {0, 29000}},
         {0, 3000, 3000, 3000}, {0, 1, 2, 3}, 0},
        // Held until 8 ms: code 2's width on the grid (5 to 7 ms) is over
        // before it could be written. It is skipped; code 3 is on time.
        {"late by more than its width", 4, 2000, 3000, std::nullopt, {4500, 3500},
         {{1, 0}, {0, 2000}, {3, 10000}, {0, 12000}, {4, 15000}, {0, 17000}},
         {0, 0, 0}, {0, 2, 3}, 1},
        // Held while code 1 is on: it stays on longer, and code 2 keeps the
        // least gap after its 0.
        {"held while a code is on", 3, 2000, 3000, std::nullopt, {1000, 3500},
         {{1, 0}, {0, 4500}, {2, 5500}, {0, 7500}, {3, 10000}, {0, 12000}},
         {0, 500, 0}, {0, 1, 2}, 0},
    };
    for (const Case &c : cases) {
        const Sent sent = sendHeld(c.codes, c.width, c.gap, c.minGap, c.held);
        EXPECT_EQ(sent.writes, c.writes) << c.name;
        EXPECT_EQ(sent.late, c.late) << c.name;
        EXPECT_EQ(sent.indices, c.indices) << c.name;
        EXPECT_EQ(sent.skipped, c.skipped) << c.name;
    }
    // Where the plan does not skip (triggers --from), that code is written
    // 3 ms late, and the grid is met again after it.
    const Sent written = sendHeld(4, 2000, 3000, std::nullopt, {4500, 3500}, false);
    EXPECT_EQ(written.writes, (Writes{{1, 0}, {0, 2000}, {2, 8000}, {0, 10000}, {3, 11000},
                                      {0, 13000}, {4, 15000}, {0, 17000}}));
    EXPECT_EQ(written.late, (std::vector<std::int64_t>{0, 3000, 1000, 0}));
    EXPECT_EQ(written.skipped, 0u);
}

class SendCommand : public CliTest {
protected:
    SendCommand() { pc.setRecording(false); }

    std::string logPath() const { return ::testing::TempDir() + "pinlamp-send-log.csv"; }
    std::string log() const
    {
        std::ifstream file(logPath());
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

// The command over the same grid: what its summary says, the one line on
// standard error when it did not send as asked, the log, and its status.
TEST_F(SendCommand, SaysLateAndSkippedCodesAndFailsWhenItDidNotSendAsAsked)
{
    const struct Case {
        const char *name;
        std::vector<std::string> words;
        Held held;
        int status;
        const char *summary;
        const char *error; // "" when none
        const char *log;
    } cases[] = {
        {"on time", {"1", "2", "3", "4"}, {}, 0,
         "\n4 codes sent\nstep kept: the mean 0% from the 5.000 ms asked, within 1%\n", "",
         "code,time_us,late_us\n1,0,0\n2,5000,0\n3,10000,0\n4,15000,0\n"},
        {"late by less than the gap", {"1", "2", "3", "4"}, {4500, 2000}, 0,
         "\n4 codes sent\n1 code late by more than 50.000 us, the latest by 1.500 ms\n"
         "step kept: the mean 0% from the 5.000 ms asked, within 1%\n",
         "", "code,time_us,late_us\n1,0,0\n2,6500,1500\n3,10000,0\n4,15000,0\n"},
        {"late by more than its width", {"1", "2", "3", "4"}, {4500, 3500}, 1,
         "\n3 codes sent, 1 skipped\nstep not kept: 1 code skipped (due so late that the width "
         "was over before the write)\n",
         "pinlamp-cli: step not kept: 1 code skipped (due so late that the width was over before "
         "the write)\n",
         "code,time_us,late_us\n1,0,0\n3,10000,0\n4,15000,0\n"},
        // The last code late: the mean step over the run is long.
        {"the last code late", {"1", "2", "3"}, {9500, 1500}, 1,
         "\n3 codes sent\n1 code late by more than 50.000 us, the latest by 1.000 ms\n"
         "step not kept: the mean 5.500 ms is 10% longer than the 5.000 ms asked, beyond 1%\n",
         "pinlamp-cli: step not kept: the mean 5.500 ms is 10% longer than the 5.000 ms asked, "
         "beyond 1%\n",
         "code,time_us,late_us\n1,0,0\n2,5000,0\n3,11000,1000\n"},
        {"the last code late, within the tolerance", {"1", "2", "3", "--tolerance", "10"},
         {9500, 1500}, 0,
         "\n3 codes sent\n1 code late by more than 500.000 us, the latest by 1.000 ms\n"
         "step kept: the mean 10% from the 5.000 ms asked, within 10%\n",
         "", "code,time_us,late_us\n1,0,0\n2,5000,0\n3,11000,1000\n"},
        {"a least gap of the whole gap", {"1", "2", "3", "--min-gap", "3ms"}, {4500, 2000}, 1,
         "\n3 codes sent\n2 codes late by more than 50.000 us, the latest by 1.500 ms\n"
         "step not kept: the mean 5.750 ms is 15% longer than the 5.000 ms asked, beyond 1%\n",
         "pinlamp-cli: step not kept: the mean 5.750 ms is 15% longer than the 5.000 ms asked, "
         "beyond 1%\n",
         "code,time_us,late_us\n1,0,0\n2,6500,1500\n3,11500,1500\n"},
    };
    for (const Case &c : cases) {
        FakeClock clock;
        pc.setTime(clock);
        if (c.held.length)
            clock.stall(clock.time() + c.held.at * 1000, c.held.length * 1000);
        std::vector<std::string> words{"send", "--width", "2ms", "--gap", "3ms", "--log", logPath()};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const CliResult result = run(words);
        EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.summary)) << c.name << "\n" << result.out;
        EXPECT_EQ(result.err, c.error) << c.name;
        EXPECT_EQ(log(), c.log) << c.name;
        // What triggers --expect takes from the log: the codes sent and
        // their times, the late_us column passed over.
        std::ifstream file(logPath());
        std::vector<ExpectedCode> expected;
        std::string error;
        ASSERT_TRUE(readExpectedCodes(file, expected, error)) << c.name << ": " << error;
        std::string rows;
        for (const ExpectedCode &code : expected)
            rows += std::to_string(code.value) + "," + std::to_string(code.micros) + ";";
        std::string logged;
        std::istringstream lines(c.log);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line))
            logged += line.substr(0, line.rfind(',')) + ";";
        EXPECT_EQ(rows, logged) << c.name;
    }
    std::remove(logPath().c_str());
    pc.setTime(ports::steadyClock());
}

TEST_F(SendCommand, TheLeastGapIsADurationNoLongerThanTheGap)
{
    const struct {
        std::vector<std::string> words;
        const char *said;
    } cases[] = {
        {{"send", "1", "--gap", "2ms", "--min-gap", "3ms"},
         "--min-gap must be no longer than --gap (2.000 ms), not '3ms'"},
        {{"send", "1", "--min-gap", "0"}, "--min-gap takes a duration such as 250us"},
        {{"send", "1", "--min-gap", "soon"}, "--min-gap takes a duration such as 250us"},
        {{"send", "1", "--tolerance", "0"}, "--tolerance takes a percentage above 0"},
    };
    for (const auto &c : cases) {
        const CliResult result = run(c.words);
        EXPECT_EQ(result.status, 2) << c.said;
        EXPECT_THAT(result.err, HasSubstr(c.said)) << result.err;
    }
    EXPECT_TRUE(pc.writes().empty());
}

} // namespace
