// The self-test on the virtual PC: a good plug, missing and faulty lines,
// what it prints, and the port as it leaves it.
#include "cli/selftest.h"
#include "cli/selftest_report.h"
#include "cli_fixture.h"
#include "port_doubles.h"

#include "lptio/lptio.h"
#include "platform/virtual/virtual_pc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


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
    ConnectionRegisters port{connection, LPT_378};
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
              "selftest on LPT1 (0x378): PASS (5 loops, data latch, direction OK)\n");
    EXPECT_EQ(err, "");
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
    EXPECT_EQ(out,
              "{\"port\":\"LPT1 (0x378)\",\"plug\":\"1-13,2-15,16-10,17-11,14-12\",\"result\":\"fail\","
              "\"restored\":true,\"loops\":["
              "{\"output\":1,\"input\":13,\"names\":[\"Strobe\",\"Select\"],\"verdict\":\"ok\","
              "\"text\":\"OK\",\"others\":[]},"
              "{\"output\":2,\"input\":15,\"names\":[\"DATA 0\",\"Error\"],\"verdict\":\"ok\","
              "\"text\":\"OK\",\"others\":[]},"
              "{\"output\":16,\"input\":10,\"names\":[\"Init\",\"Ack\"],\"verdict\":\"stuck-0\","
              "\"text\":\"stuck at 0\",\"others\":[]},"
              "{\"output\":17,\"input\":11,\"names\":[\"SelectIn\",\"Busy\"],\"verdict\":\"ok\","
              "\"text\":\"OK\",\"others\":[]},"
              "{\"output\":14,\"input\":12,\"names\":[\"AutoLF\",\"PaperEnd\"],\"verdict\":\"ok\","
              "\"text\":\"OK\",\"others\":[]}],"
              "\"dataLatch\":{\"verdict\":\"ok\",\"mismatches\":0,\"badBits\":0},"
              "\"direction\":{\"verdict\":\"ok\",\"pins\":255}}\n");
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

TEST_F(SelftestOnVirtualPc, BadArgumentsExitTwoAndTouchNothing)
{
    pc.setRecording(true);
    pc.clearRecord();
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--plug"}, {"--plug", "1-2"}, {"--frobnicate"}, {"extra"}}) {
        EXPECT_EQ(command(args), 2);
        EXPECT_THAT(err, StartsWith("pinlamp-cli: "));
        EXPECT_THAT(err, HasSubstr("Usage: pinlamp-cli [--port PORT] [--virtual] selftest [--plug WIRING] [--json]\n"));
        EXPECT_EQ(out, "");
    }
    EXPECT_TRUE(pc.accesses().empty());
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
    class NoDirection : public PortRegisters {
    public:
        explicit NoDirection(PortRegisters &inner) : m_inner(inner) {}
        bool read(std::uint8_t reg, std::uint8_t &value) override
        {
            const bool ok = m_inner.read(reg, value);
            if (reg == REG_CONTROL)
                value &= 0xDF;
            return ok;
        }
        bool write(std::uint8_t reg, std::uint8_t value) override
        {
            return m_inner.write(reg, reg == REG_CONTROL ? value & 0xDF : value);
        }

    private:
        PortRegisters &m_inner;
    } spp(port);
    const SelftestResult result = runSelftest(spp, {});
    EXPECT_EQ(result.direction.state, DirectionState::NotSupported);
    EXPECT_TRUE(result.passed());
    EXPECT_EQ(selftestSummary(result, "LPT1"),
              "selftest on LPT1: PASS (5 loops, data latch, direction not checked)");
}

} // namespace
