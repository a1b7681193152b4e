// read and write on the virtual PC: levels at the pin through the loopback
// plug, the JSON shape, the order of the register writes, and a port that
// does not take what is written.
#include "cli/formats/text.h"
#include "cli_fixture.h"
#include "fake_clock.h"

#include "lptio/lptio.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace pinlamp;
using namespace pinlamp::cli::clitest;
using pinlamp::cli::Json;
using ::testing::HasSubstr;

namespace {

std::string levelInRead(const std::string &read, const std::string &line)
{
    const auto at = read.find("  " + line + " ");
    if (at == std::string::npos)
        return "?";
    const std::string row = read.substr(at, read.find('\n', at) - at);
    return row.find("High") != std::string::npos ? "High" : "Low";
}

TEST_F(CliTest, EveryOutputWrittenAtThePinLightsItsLoopbackInput)
{
    struct Row {
        const char *output;
        const char *input;
    };
    // The plug: Strobe to Select, DATA 0 to Error, Init to Ack, SelectIn to
    // Busy, AutoLF to PaperEnd. Strobe, AutoLF, SelectIn and Busy are
    // inverted by the port: a level at one pin is the same level at the other.
    const Row rows[] = {{"strobe", "select"}, {"d0", "error"}, {"init", "ack"},
                        {"selectin", "busy"}, {"autolf", "paperend"}};
    for (const Row &row : rows) {
        for (const char *level : {"1", "0", "1"}) {
            ASSERT_EQ(run({"write", std::string(row.output) + "=" + level}).status, 0);
            const std::string read = run({"read"}).out;
            const char *expected = level[0] == '1' ? "High" : "Low";
            EXPECT_EQ(levelInRead(read, row.output), expected) << row.output << "=" << level;
            EXPECT_EQ(levelInRead(read, row.input), expected) << row.output << "=" << level;
        }
    }
}

TEST_F(CliTest, WriteSetsTheRegisterBitsWithTheInversionsOfThePort)
{
    pc.adapter(0x378).write(2, 0x00);
    ASSERT_EQ(run({"write", "strobe=1", "autolf=1", "init=1", "selectin=1", "data=0x5A", "d0=1"})
                  .status,
              0);
    // Strobe, AutoLF and SelectIn high at the pin are their bits clear.
    EXPECT_EQ(pc.adapter(0x378).controlLatch(), 0x04);
    EXPECT_EQ(pc.adapter(0x378).dataLatch(), 0x5B);

    ASSERT_EQ(run({"--port", "LPT2", "write", "p1=0", "p17=0", "p16=0", "p9=1"}).status, 0);
    EXPECT_EQ(pc.adapter(0x278).controlLatch(), 0x09);
    EXPECT_EQ(pc.adapter(0x278).dataLatch(), 0x80);
    EXPECT_EQ(pc.adapter(0x378).dataLatch(), 0x5B) << "LPT1 untouched";
}

TEST_F(CliTest, DataTurnsAroundWithoutDrivingNewDataOnTheWay)
{
    ASSERT_EQ(run({"write", "data=0x0F"}).status, 0);
    pc.clearRecord();
    // To inputs: the direction goes first, then the latch.
    CliResult toInputs = run({"write", "dir=in", "data=0xF0"});
    EXPECT_EQ(toInputs.status, 0);
    EXPECT_THAT(toInputs.err, HasSubstr("note: the data lines are inputs"));
    // Nothing drives the data pins through the loopback plug: they float high.
    EXPECT_THAT(toInputs.out, HasSubstr("the data lines are inputs; pins 2-9 read 0xFF"));
    auto writes = pc.writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2].address, 0x37A);
    EXPECT_EQ(writes.back().address, 0x378);

    pc.clearRecord();
    // To outputs: the latch first, so the lines come up with the new data.
    EXPECT_EQ(run({"write", "data=0x3C", "dir=out"}).status, 0);
    writes = pc.writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], (virtualpc::RegisterAccess{true, 0x378, 0x3C}));
    EXPECT_EQ(writes.back().address, 0x37A);
    EXPECT_EQ(pc.adapter(0x378).controlLatch() & 0x20, 0);
}

// A card whose data latch ignores writes, as some do without a word.
class DeafDataLatch : public virtualpc::VirtualPc {
public:
    bool deaf = false;
    bool DeviceIoControl(Handle device, std::uint32_t code, void *in, std::uint32_t inSize,
                         void *out, std::uint32_t outSize, std::uint32_t *returned,
                         void *overlapped) override
    {
        if (deaf && code == IOCTL_WRITE_PORTS && inSize == 2 &&
            static_cast<std::uint8_t *>(in)[0] == (LPT_378 | REG_DATA))
            return true;
        return VirtualPc::DeviceIoControl(device, code, in, inSize, out, outSize, returned,
                                          overlapped);
    }
};

class DeafCardTest : public CliTest {
protected:
    DeafCardTest()
    {
        virtualpc::VirtualPc::configureDemo(deafPc);
        platform = &deafPc;
    }
    DeafDataLatch deafPc;
};

TEST_F(DeafCardTest, WriteSaysWhichValueThePortDidNotTake)
{
    ASSERT_EQ(run({"write", "d1=1"}).status, 0);
    deafPc.deaf = true;
    const CliResult result = run({"write", "d0=1", "d1=1", "strobe=1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err,
                HasSubstr("pinlamp-cli: LPT1 (0x378) did not take d0=1: pin 2 reads Low\n"));
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("d1=")));
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("strobe")));
}

TEST_F(CliTest, ReadGivesTheJsonShape)
{
    pc.adapter(0x378).write(0, 0xA5);
    pc.adapter(0x378).write(2, 0xC4);
    const CliResult result = run({"read", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Loopback: Init high lights Ack; Strobe, AutoLF, SelectIn high light
    // Select, PaperEnd, Busy; DATA 0 high lights Error. The members in the
    // manual's order; the layout is the tool's one JSON writer's.
    EXPECT_THAT(result.out, ::testing::EndsWith("}\n"));
    EXPECT_EQ(Json::parse(result.out), Json::parse(R"json({
  "port": "LPT1 (0x378)",
  "registers": {"data": 165, "status": 127, "control": 196},
  "data_lines": "out",
  "lines": [
    {"name": "strobe", "signal": "Strobe", "pin": 1, "direction": "out", "level": "High", "inverted": true},
    {"name": "d0", "signal": "DATA 0", "pin": 2, "direction": "out", "level": "High", "inverted": false},
    {"name": "d1", "signal": "DATA 1", "pin": 3, "direction": "out", "level": "Low", "inverted": false},
    {"name": "d2", "signal": "DATA 2", "pin": 4, "direction": "out", "level": "High", "inverted": false},
    {"name": "d3", "signal": "DATA 3", "pin": 5, "direction": "out", "level": "Low", "inverted": false},
    {"name": "d4", "signal": "DATA 4", "pin": 6, "direction": "out", "level": "Low", "inverted": false},
    {"name": "d5", "signal": "DATA 5", "pin": 7, "direction": "out", "level": "High", "inverted": false},
    {"name": "d6", "signal": "DATA 6", "pin": 8, "direction": "out", "level": "Low", "inverted": false},
    {"name": "d7", "signal": "DATA 7", "pin": 9, "direction": "out", "level": "High", "inverted": false},
    {"name": "ack", "signal": "Ack", "pin": 10, "direction": "in", "level": "High", "inverted": false},
    {"name": "busy", "signal": "Busy", "pin": 11, "direction": "in", "level": "High", "inverted": true},
    {"name": "paperend", "signal": "PaperEnd", "pin": 12, "direction": "in", "level": "High", "inverted": false},
    {"name": "select", "signal": "Select", "pin": 13, "direction": "in", "level": "High", "inverted": false},
    {"name": "autolf", "signal": "AutoLF", "pin": 14, "direction": "out", "level": "High", "inverted": true},
    {"name": "error", "signal": "Error", "pin": 15, "direction": "in", "level": "High", "inverted": false},
    {"name": "init", "signal": "Init", "pin": 16, "direction": "out", "level": "High", "inverted": false},
    {"name": "selectin", "signal": "SelectIn", "pin": 17, "direction": "out", "level": "High", "inverted": true}
  ]
}
)json"));
}

// Lines named after read: only theirs, in the order named, by name or pin
// in any case; in text and in JSON alike, the rest as without them.
TEST_F(CliTest, ReadShowsTheNamedLinesOnly)
{
    pc.adapter(0x378).write(0, 0xA5);
    pc.adapter(0x378).write(2, 0xC4);
    const CliResult whole = run({"read", "--json"});
    const CliResult named = run({"read", "--json", "Busy", "p2", "selectin", "p11"});
    ASSERT_EQ(named.status, 0) << named.err;
    Json expected = Json::parse(whole.out);
    const Json all = expected["lines"];
    expected["lines"] = Json::array({all[10], all[1], all[16], all[10]});
    EXPECT_EQ(Json::parse(named.out), expected);

    const CliResult text = run({"read", "d7", "ack"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::string table = text.out.substr(text.out.find("PIN  LINE"));
    EXPECT_EQ(table, "PIN  LINE      SIGNAL    DIR  LEVEL\n"
                     "  9  d7        DATA 7    out  High\n"
                     " 10  ack       Ack       in   High\n");
    const std::string head = run({"read"}).out;
    EXPECT_EQ(text.out.substr(0, text.out.find("PIN  LINE")), head.substr(0, head.find("PIN  LINE")));
}

TEST_F(CliTest, ReadShowsDataLinesAsInputsReadingThePins)
{
    pc.adapter(0x378).write(2, 0x20);
    pc.adapter(0x378).drivePin(2, false);
    pc.adapter(0x378).drivePin(9, false);
    const CliResult result = run({"read"});
    ASSERT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("data lines: inputs\n"));
    EXPECT_THAT(result.out, HasSubstr("registers: data 0x7E"));
    EXPECT_THAT(result.out, HasSubstr("  2  d0        DATA 0    in   Low\n"));
    EXPECT_THAT(result.out, HasSubstr("  3  d1        DATA 1    in   High\n"));
    EXPECT_THAT(result.out, HasSubstr(" 11  busy      Busy      in   High     inverted\n"));
}

} // namespace

namespace {

TEST_F(CliTest, OneOfAnythingIsSaidInTheSingular)
{
    // Generators judge the time they kept: on this clock, they keep it.
    pinlamp::cli::FakeClock clock;
    pc.setTime(clock);
    pc.setRecording(false);
    const struct {
        std::vector<std::string> arguments;
        const char *said; // in the output or on standard error
    } cases[] = {
        {{"pulse", "strobe", "--width", "10us", "--count", "1"}, "\n1 pulse\n"},
        {{"pattern", "walk", "--step", "10us", "--count", "1"}, "\n1 step\n"},
        {{"pattern", "walk", "--step", "10us", "--count", "2"}, "\n2 steps\n"},
        {{"watch", "--for", "1ms", "--interval", "1s"}, ": 1 sample in "},
        {{"selftest", "--plug=16-10"}, "PASS (1 loop, data latch"},
    };
    for (const auto &c : cases) {
        const CliResult result = run(c.arguments);
        EXPECT_EQ(result.status, 0) << ::testing::PrintToString(c.arguments) << result.err;
        EXPECT_THAT(result.out + result.err, HasSubstr(c.said))
            << ::testing::PrintToString(c.arguments);
    }
    // A device that steps the inputs every millisecond.
    pc.attachStatusCounter();
    const CliResult watch = run({"watch", "--count", "1", "--for", "10s"});
    EXPECT_THAT(watch.err, HasSubstr(" samples per second), 1 change recorded; "));
}

} // namespace
