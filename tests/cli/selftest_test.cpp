// The self-test on the virtual PC: a good plug, missing and faulty lines,
// what it prints, and the port as it leaves it.
#include "cli/formats/text.h"
#include "cli/engines/selftest.h"
#include "cli_fixture.h"
#include "port_doubles.h"

#include "lptio/connection_port.h"
#include "pinout/pinout.h"
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

using namespace pinlamp;
using namespace pinlamp::cli;
using namespace pinlamp::virtualpc;
using pinlamp::cli::clitest::CliResult;
using pinlamp::cli::clitest::CliTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class SelftestOnVirtualPc : public CliTest {
protected:
    SelftestOnVirtualPc() { pc.setRecording(false); }

    Adapter &lpt1() { return pc.adapter(0x378); }

    std::vector<LoopState> states(const SelftestResult &result)
    {
        std::vector<LoopState> all;
        for (const LoopVerdict &loop : result.loops)
            all.push_back(loop.state);
        return all;
    }

    // The tool run as `pinlamp-cli --virtual selftest ARGS`.
    int command(std::vector<std::string> args)
    {
        args.insert(args.begin(), "selftest");
        const CliResult result = run(args);
        out = result.out;
        err = result.err;
        return result.status;
    }

    TLptPortConnection connection{pc};
    ConnectionPort port{connection, pc, ports::PortId::lpt(1)};
    std::string out;
    std::string err;
};

TEST_F(SelftestOnVirtualPc, GoodPlugPassesEveryCheck)
{
    const SelftestResult result = runSelftest(port, {});
    ASSERT_EQ(result.outcome, SelftestOutcome::Done);
    EXPECT_EQ(states(result), std::vector<LoopState>(5, LoopState::Ok));
    EXPECT_TRUE(result.latch.ok());
    EXPECT_EQ(result.direction.state, DirectionState::Ok);
    EXPECT_EQ(result.direction.pins, 0xFF);
    EXPECT_TRUE(result.passed());

    EXPECT_EQ(command({}), 0);
    EXPECT_EQ(out,
              "Loop  Pins   Names               Verdict\n"
              "1     1-13   Strobe -> Select    OK\n"
              "2     2-15   DATA 0 -> Error     OK\n"
              "3     16-10  Init -> Ack         OK\n"
              "4     17-11  SelectIn -> Busy    OK\n"
              "5     14-12  AutoLF -> PaperEnd  OK\n"
              "      2-9    data latch          OK\n"
              "      2-9    data direction      OK (turned around, pins read 0xFF)\n"
              "selftest on LPT1 (0x378): PASS (5 loops, data latch, direction OK); untested pins: "
              "3, 4, 5, 6, 7, 8, 9\n");
    EXPECT_EQ(err, "");
}

// --realtime holds the real-time mode around every register access the
// test makes. Where the mode is refused or falls short, one line on standard
// error says so and why; the test runs and prints as it does without it,
// and its exit status is its own.
TEST_F(SelftestOnVirtualPc, RealtimeIsHeldAroundTheTestAndARefusalIsOneLineMore)
{
    const acquisition::Realtime granted{true, {}, {}};
    const acquisition::Realtime refused{
        false,
        "this user may not run a thread in real time (errno 1: Operation not permitted): ...; "
        "allow it with 'sudo setcap cap_sys_nice,cap_ipc_lock+ep /usr/bin/pinlamp-cli'",
        {}};
    const acquisition::Realtime unlocked{true, {}, "its memory is not locked (errno 12: Cannot allocate memory)"};
    const std::string refusedLine = "pinlamp-cli: running without real-time mode: " + refused.refusal + "\n";
    struct Row {
        const char *name;
        std::vector<std::string> args; // with --realtime
        bool plugged;
        acquisition::Realtime answer;
        int status;
        std::string err;
    };
    const Row rows[] = {
        {"granted", {"--realtime"}, true, granted, 0, ""},
        {"refused", {"--realtime"}, true, refused, 0, refusedLine},
        {"short of locked memory", {"--json", "--realtime"}, true, unlocked, 0,
         "pinlamp-cli: in real-time mode, but " + unlocked.shortfall + "\n"},
        {"refused, and a test that fails", {"--realtime", "--json"}, false, refused, 1, refusedLine},
    };
    for (const Row &row : rows) {
        lpt1().setPlug(row.plugged ? Plug::Loopback : Plug::None);
        realtimeAnswer = row.answer;
        realtimeEntries = 0;
        std::vector<std::string> without = row.args;
        std::erase(without, "--realtime");
        EXPECT_EQ(command(without), row.status) << row.name;
        EXPECT_EQ(realtimeEntries, 0) << row.name;
        EXPECT_EQ(err, "") << row.name;
        const std::string printed = out;

        pc.clearRecord();
        pc.setRecording(true);
        EXPECT_EQ(command(row.args), row.status) << row.name;
        pc.setRecording(false);
        EXPECT_EQ(out, printed) << row.name;
        EXPECT_EQ(err, row.err) << row.name;
        ASSERT_EQ(realtimeEntries, 1) << row.name;
        // Entered once the port answered, before the test's first write;
        // left after its last access.
        const std::vector<Event> &record = pc.record();
        ASSERT_LE(realtimeEnteredAt, realtimeLeftAt) << row.name;
        ASSERT_LE(realtimeLeftAt, record.size()) << row.name;
        const auto entered = record.begin() + static_cast<std::ptrdiff_t>(realtimeEnteredAt);
        const auto left = record.begin() + static_cast<std::ptrdiff_t>(realtimeLeftAt);
        const auto isWrite = [](const Event &event) { return event.access && event.access->write; };
        const auto isAccess = [](const Event &event) { return event.access.has_value(); };
        EXPECT_TRUE(std::none_of(record.begin(), entered, isWrite)) << row.name;
        EXPECT_TRUE(std::any_of(entered, left, isWrite)) << row.name;
        EXPECT_TRUE(std::none_of(left, record.end(), isAccess)) << row.name;
    }

    // No port, no mode: only why the port cannot be used is said.
    realtimeAnswer = refused;
    realtimeEntries = 0;
    EXPECT_EQ(command({"--port", "LPT3", "--realtime"}), 1);
    EXPECT_EQ(realtimeEntries, 0);
    EXPECT_THAT(err, StartsWith("pinlamp-cli: no port answers at LPT3"));
    EXPECT_THAT(err, ::testing::Not(HasSubstr("real-time")));
}

TEST_F(SelftestOnVirtualPc, NoPlugLeavesEveryInputOpen)
{
    lpt1().setPlug(Plug::None);
    EXPECT_EQ(command({}), 1);
    EXPECT_THAT(out, HasSubstr("1     1-13   Strobe -> Select    open (or stuck at 1)\n"));
    EXPECT_THAT(out, HasSubstr("selftest on LPT1 (0x378): FAIL: no input follows its output: is "
                                     "the plug in? loop 1-13 open (or stuck at 1);"));
}

TEST_F(SelftestOnVirtualPc, AnotherWiringIsJudgedByItsOwnLoops)
{
    // The standard plug read as if wired the other way round between two loops.
    EXPECT_EQ(command({"--plug", "1-10,16-13"}), 1);
    EXPECT_THAT(out, HasSubstr("1     1-10   Strobe -> Ack       follows pin 16 (Init), not pin 1\n"));
    EXPECT_THAT(out, HasSubstr("2     16-13  Init -> Select      follows pin 1 (Strobe), not pin 16\n"));
    EXPECT_EQ(command({"--plug=16-10"}), 0);
}

TEST_F(SelftestOnVirtualPc, JsonCarriesEveryVerdict)
{
    lpt1().drivePin(10, false);
    EXPECT_EQ(command({"--json"}), 1);
    ASSERT_THAT(out, ::testing::EndsWith("}\n"));
    const auto loop = [](int output, int input, const char *from, const char *to,
                         const char *verdict, const char *text) {
        return Json{{"output", output}, {"input", input}, {"names", {from, to}},
                    {"verdict", verdict}, {"text", text}, {"others", Json::array()}};
    };
    const Json expected = {
        {"port", "LPT1 (0x378)"},
        {"plug", "1-13,2-15,16-10,17-11,14-12"},
        {"result", "fail"},
        {"restored", true},
        {"loops",
         {loop(1, 13, "Strobe", "Select", "ok", "OK"), loop(2, 15, "DATA 0", "Error", "ok", "OK"),
          loop(16, 10, "Init", "Ack", "stuck-0", "stuck at 0"),
          loop(17, 11, "SelectIn", "Busy", "ok", "OK"),
          loop(14, 12, "AutoLF", "PaperEnd", "ok", "OK")}},
        {"data_latch", {{"verdict", "ok"}, {"mismatches", 0}, {"bad_bits", 0}}},
        {"direction", {{"verdict", "ok"}, {"pins", 255}, {"possibly_stuck_low", Json::array()}}},
        {"untested_pins", {3, 4, 5, 6, 7, 8, 9}}};
    // Member order too: it is the order the manual shows.
    EXPECT_EQ(Json::parse(out).dump(), expected.dump());
}

// Every member name, those of inner objects as "outer.inner", in order (a
// loop's members are the same in every loop, however many were tested).
std::vector<std::string> memberNames(const Json &value, const std::string &prefix = {})
{
    std::vector<std::string> names;
    for (const auto &[key, member] : value.items()) {
        names.push_back(prefix + key);
        if (member.is_object()) {
            for (const std::string &name : memberNames(member, prefix + key + "."))
                names.push_back(name);
        }
    }
    return names;
}

TEST_F(SelftestOnVirtualPc, JsonHasTheSameMembersHoweverTheTestEnds)
{
    const Json done = Json::parse(selftestJson(runSelftest(port, {}), "LPT1", standardPlug()));
    std::atomic<bool> stop{true};
    SelftestOptions stopped;
    stopped.stop = &stop;
    VanishingPort vanishing(port, 40);
    const std::pair<const char *, SelftestResult> others[] = {
        {"interrupted", runSelftest(port, stopped)},
        {"port-lost", runSelftest(vanishing, {})},
    };
    for (const auto &[outcome, result] : others) {
        const Json json = Json::parse(selftestJson(result, "LPT1", standardPlug()));
        EXPECT_EQ(json["result"], outcome);
        EXPECT_EQ(memberNames(json), memberNames(done)) << outcome;
        EXPECT_EQ(json["data_latch"]["verdict"], "not-run") << outcome;
        EXPECT_EQ(json["direction"]["verdict"], "not-run") << outcome;
    }
    for (const std::string &name : memberNames(done))
        EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ-"), std::string::npos) << name;
}

TEST(JsonText, EscapesWhatWouldBreakTheDocument)
{
    // A device path may hold any byte: control characters, quotes, and
    // bytes that are not UTF-8.
    const std::string port = std::string("/dev/par\x01port\t\"1\"\\\n") + "\x7f\xff\xc3\xa9";
    const std::string text = selftestJson(SelftestResult{}, port, standardPlug());
    EXPECT_THAT(text, HasSubstr(R"("/dev/par\u0001port\t\"1\"\\\n)"));
    for (const char c : text.substr(0, text.size() - 1))
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    const Json parsed = Json::parse(text);
    EXPECT_EQ(parsed["port"].get<std::string>().substr(0, 18), port.substr(0, 18));
    EXPECT_THAT(parsed["port"].get<std::string>(), ::testing::EndsWith("\xc3\xa9"));
}

TEST_F(SelftestOnVirtualPc, DataLineHeldLowShowsWhenTurnedAround)
{
    lpt1().drivePin(5, false);
    const SelftestResult result = runSelftest(port, {});
    EXPECT_EQ(states(result), std::vector<LoopState>(5, LoopState::Ok));
    EXPECT_EQ(result.direction.state, DirectionState::LowLines);
    EXPECT_EQ(result.direction.pins, 0xF7);
    EXPECT_FALSE(result.passed());
    EXPECT_THAT(selftestSummary(result, "LPT1"),
                HasSubstr("data direction turned around, but DATA 3 read low with nothing "
                          "driving them (pins 0xF7)"));
}

TEST_F(SelftestOnVirtualPc, UntestedPinsAreTheSignalPinsNoLoopReaches)
{
    const struct {
        std::vector<std::string> plug;
        std::vector<int> untested;
    } cases[] = {
        {{}, {3, 4, 5, 6, 7, 8, 9}},
        {{"--plug=16-10"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 17}},
        // Data lines looped to inputs are tested; the ones left out are not.
        {{"--plug", "3-13,9-15,1-12"}, {2, 4, 5, 6, 7, 8, 14, 16, 17, 10, 11}},
        // A loop that fails still tested both its pins.
        {{"--plug", "1-10,16-13"}, {2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 15, 17}},
    };
    for (const auto &c : cases) {
        std::vector<int> expected = c.untested;
        std::sort(expected.begin(), expected.end());
        std::string listed;
        for (const int pin : expected)
            listed += (listed.empty() ? "" : ", ") + std::to_string(pin);

        std::vector<std::string> args = c.plug;
        args.push_back("--json");
        command(args);
        Json json = Json::parse(out); // not const: a missing member reads as null
        EXPECT_EQ(json["untested_pins"], Json(expected)) << json["plug"];

        command(c.plug);
        const std::string summary = out.substr(out.rfind('\n', out.size() - 2) + 1);
        EXPECT_THAT(summary, ::testing::EndsWith("; untested pins: " + listed + "\n"))
            << json["plug"];
    }
}

// Faults the plug cannot reach: a PASS that says nothing of them would be
// taken for a clean bill of health.
TEST_F(SelftestOnVirtualPc, FaultsOutOfThePlugsReachAreNamed)
{
    const struct {
        const char *faults;
        int status;
        const char *summaryStart;
        std::vector<int> stuckLow;
    } cases[] = {
        // Two data lines joined, or one stuck high: nothing the test does can
        // tell, so they are left to the untested list.
        {"short:3-4", 0, "PASS (5 loops, data latch, direction OK)", {}},
        {"stuck:9=1", 0, "PASS (5 loops, data latch, direction OK)", {}},
        // Low with nothing driving it shows when the lines are turned around.
        {"stuck:9=0", 1, "FAIL: data direction", {9}},
        {"short:5-18", 1, "FAIL: data direction", {5}},
        {"short:4-7,stuck:7=0", 1, "FAIL: data direction", {4, 7}},
        // A looped data line stuck low fails its loop too.
        {"stuck:2=0", 1, "FAIL: loop 2-15 stuck at 0", {2}},
    };
    for (const auto &c : cases) {
        std::string error;
        ASSERT_TRUE(configureScenario(pc, std::string("demo,") + c.faults, error)) << error;

        EXPECT_EQ(command({}), c.status) << c.faults;
        EXPECT_THAT(out, HasSubstr("selftest on LPT1 (0x378): " + std::string(c.summaryStart)))
            << c.faults;
        EXPECT_THAT(out, HasSubstr("; untested pins: 3, 4, 5, 6, 7, 8, 9\n")) << c.faults;
        std::string named;
        for (const int pin : c.stuckLow) {
            named += (named.empty() ? "" : ", ") + std::string("pin ") + std::to_string(pin) +
                     " (" + pinout::pin(pin).signal + ")";
        }
        if (c.stuckLow.empty())
            EXPECT_THAT(out, ::testing::Not(HasSubstr("stuck low"))) << c.faults;
        else
            EXPECT_THAT(out, HasSubstr("\npossibly stuck low: " + named + "\n")) << c.faults;

        EXPECT_EQ(command({"--json"}), c.status) << c.faults;
        Json json = Json::parse(out); // not const: a missing member reads as null
        EXPECT_EQ(json["untested_pins"], Json({3, 4, 5, 6, 7, 8, 9})) << c.faults;
        EXPECT_EQ(json["direction"]["possibly_stuck_low"], Json(c.stuckLow)) << c.faults;
    }
}

TEST_F(SelftestOnVirtualPc, LeavesDataControlAndDirectionAsFound)
{
    for (const std::uint8_t control : {std::uint8_t{0xCB}, std::uint8_t{0x04}, std::uint8_t{0xD0}}) {
        lpt1().write(0, 0x5A);
        lpt1().write(2, control);
        EXPECT_EQ(command({}), 0);
        EXPECT_EQ(lpt1().dataLatch(), 0x5A);
        EXPECT_EQ(lpt1().controlLatch(), control);
    }
}

TEST_F(SelftestOnVirtualPc, PortFoundTurnedAroundIsTurnedAroundAgain)
{
    // Turned around, the data register reads the pins, so the latch behind
    // them cannot be known without driving them; it gets what they read.
    lpt1().write(0, 0x5A);
    lpt1().write(2, 0x24);
    EXPECT_EQ(command({}), 0);
    EXPECT_EQ(lpt1().controlLatch(), 0x24);
    EXPECT_EQ(lpt1().dataLatch(), 0xFF);
    for (int pin = 2; pin <= 9; ++pin)
        EXPECT_TRUE(lpt1().pinLevel(pin)) << pin;
}

TEST_F(SelftestOnVirtualPc, StopRequestEndsEarlyAndRestores)
{
    lpt1().write(0, 0x33);
    lpt1().write(2, 0xC4);
    std::atomic<bool> stop{true};
    SelftestOptions options;
    options.stop = &stop;
    const SelftestResult result = runSelftest(port, options);
    EXPECT_EQ(result.outcome, SelftestOutcome::Interrupted);
    EXPECT_TRUE(result.restored);
    EXPECT_FALSE(result.passed());
    EXPECT_EQ(lpt1().dataLatch(), 0x33);
    EXPECT_EQ(lpt1().controlLatch(), 0xC4);
    EXPECT_EQ(selftestSummary(result, "LPT1"), "selftest on LPT1: interrupted, port restored");
}

TEST_F(SelftestOnVirtualPc, PortThatStopsAnsweringFails)
{
    for (const int accesses : {0, 1, 2, 100, 1000}) {
        VanishingPort vanishing(port, accesses);
        const SelftestResult result = runSelftest(vanishing, {});
        EXPECT_EQ(result.outcome, SelftestOutcome::PortLost) << accesses;
        EXPECT_FALSE(result.restored) << accesses;
        EXPECT_EQ(selftestSummary(result, "LPT1"),
                  "selftest on LPT1: FAIL: the port stopped answering; the port could not be put "
                  "back as it was");
    }
    pc.removeDevice();
    EXPECT_EQ(command({}), 1);
}

TEST_F(SelftestOnVirtualPc, PortWithoutDirectionIsNotFailedForIt)
{
    // An adapter whose control register keeps bit 5 clear cannot turn around.
    class NoDirection : public ports::Port {
    public:
        explicit NoDirection(ports::Port &inner) : Port(inner.id(), inner.label()), m_inner(inner) {}
        bool read(ports::Register reg, std::uint8_t &value) override
        {
            const bool ok = m_inner.read(reg, value);
            if (reg == ports::Register::Control)
                value &= 0xDF;
            return ok;
        }
        bool write(ports::Register reg, std::uint8_t value) override
        {
            return m_inner.write(reg, reg == ports::Register::Control ? value & 0xDF : value);
        }

    private:
        ports::Port &m_inner;
    } spp(port);
    const SelftestResult result = runSelftest(spp, {});
    EXPECT_EQ(result.direction.state, DirectionState::NotSupported);
    EXPECT_TRUE(result.passed());
    EXPECT_EQ(selftestSummary(result, "LPT1"),
              "selftest on LPT1: PASS (5 loops, data latch, direction not checked); untested "
              "pins: 3, 4, 5, 6, 7, 8, 9");
    // The data pins were never read: none is said to be low, nor clear.
    EXPECT_TRUE(result.direction.possiblyStuckLow().empty());
    const Json json = Json::parse(selftestJson(result, "LPT1", standardPlug()));
    EXPECT_TRUE(json["direction"]["possibly_stuck_low"].is_null());
}

} // namespace
