// The words the tool reads: durations, ports, line names.
#include "cli/commands/common.h"
#include "cli/formats/lines.h"
#include "cli/formats/text.h"
#include "ports/number_text.h"
#include "ports/port_id.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pinlamp;
using namespace pinlamp::cli;

namespace {

TEST(Duration, ReadsUnitsAndFractions)
{
    const std::pair<const char *, std::optional<std::uint64_t>> cases[] = {
        {"1", 1000000},       {"10s", 10000000},   {"500ms", 500000}, {"250us", 250},
        {"1.5s", 1500000},    {"0.25ms", 250},     {"2m", 120000000}, {"1h", 3600000000ull},
        {"0", 0},             {"1.0000001s", 1000000},
        {"", std::nullopt},   {"s", std::nullopt}, {".", std::nullopt}, {"1.2.3s", std::nullopt},
        {"-1s", std::nullopt}, {"1 s", std::nullopt}, {"1sec", std::nullopt},
        {"10ns", std::nullopt}, {"9999999h", std::nullopt},
        {"99999999999999999999999999s", std::nullopt},
    };
    for (const auto &[text, micros] : cases)
        EXPECT_EQ(parseDurationMicros(text), micros) << text;
}

// A limit keeps what a fraction of a microsecond says.
TEST(Duration, ToTheNanosecond)
{
    const std::pair<const char *, std::optional<std::uint64_t>> cases[] = {
        {"1.9us", 1900},          {"0.5us", 500},           {"0.0005ms", 500},
        {"1.0000000019s", 1000000001}, {"2.5ms", 2500000},  {"1.5m", 90000000000ull},
        {"0.25", 250000000},      {"0.0004us", 0},          {"1h", 3600000000000ull},
        {"366d", std::nullopt},   {"1.2.3us", std::nullopt}, {"9999999h", std::nullopt},
    };
    for (const auto &[text, nanos] : cases)
        EXPECT_EQ(parseDurationNanos(text), nanos) << text;
}

// A byte as every reader takes it (write's data=, pattern's value=, send's
// codes, the codes in a CSV file): decimal, or hexadecimal after 0x.
TEST(Numbers, ByteInDecimalOrHexadecimal)
{
    const std::pair<const char *, std::optional<std::uint8_t>> cases[] = {
        {"0", 0},          {"90", 90},          {"255", 255},         {"007", 7},
        {"0x5A", 0x5A},    {"0X5a", 0x5A},      {"0xff", 0xFF},       {"0x00", 0},
        {"0x0", 0},        {"", std::nullopt},  {"256", std::nullopt}, {"0x100", std::nullopt},
        {"-1", std::nullopt}, {"-0", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt},
        {"1 ", std::nullopt}, {"0x", std::nullopt}, {"0xG1", std::nullopt}, {"0x-1", std::nullopt},
        {"0x0x5", std::nullopt}, {"0b101", std::nullopt}, {"1.0", std::nullopt}, {"x5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &[text, byte] : cases)
        EXPECT_EQ(ports::parseByte(text), byte) << text;
}

// Whole numbers in the width of what they count; hexadecimal only where
// the reader takes it.
TEST(Numbers, WholeNumbersWithinTheirType)
{
    using ports::Radix;
    EXPECT_EQ(ports::parseWhole<int>("17"), 17);
    EXPECT_EQ(ports::parseWhole<int>("-3"), -3);
    EXPECT_EQ(ports::parseWhole<int>("0x10"), std::nullopt);
    EXPECT_EQ(ports::parseWhole<int>("2147483648"), std::nullopt);
    EXPECT_EQ(ports::parseWhole<std::int64_t>("0x10", Radix::DecimalOrHex), 16);
    EXPECT_EQ(ports::parseWhole<std::int64_t>("-250", Radix::DecimalOrHex), -250);
    EXPECT_EQ(ports::parseWhole<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(ports::parseWhole<std::uint64_t>("18446744073709551616"), std::nullopt);
    EXPECT_EQ(ports::parseWhole<std::uint64_t>("-1"), std::nullopt);
    for (const char *text : {"", " 1", "1 ", "+1", "1e3", "1.5", "x"})
        EXPECT_EQ(ports::parseWhole<int>(text, Radix::DecimalOrHex), std::nullopt) << text;
}

// The words that refuse a byte, the same wherever it was given.
TEST(Numbers, RefusedInOneSetOfWords)
{
    EXPECT_EQ(ports::takesAByte("data", "0x100"),
              "data takes a byte (0 to 255, or 0x00 to 0xFF), not '0x100'");
    EXPECT_EQ(ports::noCode("300"), "'300' is no code (0 to 255, or 0x00 to 0xFF)");
    EXPECT_EQ(ports::noCode("0", 1), "'0' is no code (1 to 255, or 0x01 to 0xFF)");
}

// A port is parsed once into its identity; a standard base names the
// standard port, and every other base stays itself.
TEST(PortId, NamesBasesAndDevices)
{
    struct Row {
        const char *text;
        ports::PortId::Kind kind;
        std::uint16_t base;
        const char *described;
    };
    const Row rows[] = {
        {"lpt2", ports::PortId::Kind::Standard, 0x278, "LPT2 (0x278)"},
        {"LPT3", ports::PortId::Kind::Standard, 0x3BC, "LPT3 (0x3BC)"},
        {"0x3bc", ports::PortId::Kind::Standard, 0x3BC, "LPT3 (0x3BC)"},
        {"0xD010", ports::PortId::Kind::Base, 0xD010, "0xD010"},
        {"0xfffd", ports::PortId::Kind::Base, 0xFFFD, "0xFFFD"},
    };
    for (const Row &row : rows) {
        std::string error;
        const auto id = ports::parsePortId(row.text, error);
        ASSERT_TRUE(id) << row.text << ": " << error;
        EXPECT_EQ(id->kind(), row.kind) << row.text;
        EXPECT_EQ(id->base(), row.base) << row.text;
        EXPECT_EQ(id->describe(), row.described) << row.text;
    }
    for (const char *text : {"", "LPT4", "0x0", "0xFFFE", "0x", "0xG", "378", "com1"}) {
        std::string error;
        EXPECT_FALSE(ports::parsePortId(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }

    std::string error;
    const auto device = ports::parsePortId("/dev/parport2", error, ports::Naming::WithDevices);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->kind(), ports::PortId::Kind::Device);
    EXPECT_EQ(device->describe(), "/dev/parport2");
    EXPECT_FALSE(ports::parsePortId("/dev/parport2", error, ports::Naming::StandardAndBase));
    EXPECT_NE(error.find("on Linux only"), std::string::npos);
}

// A standard port by its number: the three a PC has, and nothing, said,
// for any other number rather than a port the caller did not mean.
TEST(PortId, StandardPortsByNumber)
{
    struct Row {
        int number;
        std::optional<std::uint16_t> base;
        const char *text;
    };
    const Row rows[] = {
        {1, 0x378, "LPT1"}, {2, 0x278, "LPT2"}, {3, 0x3BC, "LPT3"},
        {0, {}, nullptr},   {4, {}, nullptr},   {-1, {}, nullptr},
        {9, {}, nullptr},   {std::numeric_limits<int>::min(), {}, nullptr},
        {std::numeric_limits<int>::max(), {}, nullptr},
    };
    for (const Row &row : rows) {
        std::string error;
        const auto id = ports::PortId::lpt(row.number, error);
        if (!row.base) {
            EXPECT_FALSE(id) << row.number;
            EXPECT_EQ(error, "no standard port has the number " + std::to_string(row.number) +
                                 ": they are LPT1 to LPT3");
            continue;
        }
        ASSERT_TRUE(id) << row.number << ": " << error;
        EXPECT_EQ(id->kind(), ports::PortId::Kind::Standard) << row.number;
        EXPECT_EQ(id->base(), *row.base) << row.number;
        EXPECT_EQ(id->text(), row.text) << row.number;
        EXPECT_EQ(id->standard()->number, row.number);
        EXPECT_EQ(error, "") << row.number;
    }
    // A number written in the code is the same port.
    EXPECT_EQ(ports::PortId::lpt(1).base(), 0x378);
    EXPECT_EQ(ports::PortId::lpt(3).text(), "LPT3");
}

TEST(Lines, FoundByNameOrPinInAnyCase)
{
    EXPECT_EQ(findLine("SelectIn")->pin, 17);
    EXPECT_EQ(findLine("p15")->name, std::string("error"));
    EXPECT_EQ(findLine("P1")->name, std::string("strobe"));
    for (const char *missing : {"p0", "p18", "p25", "p", "pp2", "p2x", "data", "d8", ""})
        EXPECT_EQ(findLine(missing), nullptr) << missing;
}

TEST(Lines, LevelsAtThePinFollowThePinTable)
{
    // Every line read from all-zero and all-one registers: the level is the
    // bit, turned over for exactly the four inverted lines.
    for (const Line &line : kLines) {
        const bool inverted = std::string(line.name) == "strobe" || std::string(line.name) == "autolf" ||
                              std::string(line.name) == "selectin" || std::string(line.name) == "busy";
        EXPECT_EQ(levelAt(line, Registers{0x00, 0x00, 0x00}), inverted) << line.name;
        EXPECT_EQ(levelAt(line, Registers{0xFF, 0xFF, 0xFF}), !inverted) << line.name;
        // The name is the pin's signal ("DATA 3" as d3), so each line
        // reaches the pin it is named for.
        std::string signal;
        for (const char c : std::string_view(pinOf(line).signal))
            if (c != ' ')
                signal += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (signal.rfind("data", 0) == 0)
            signal = "d" + signal.substr(4);
        EXPECT_EQ(signal, line.name) << "pin " << line.pin;
    }
}

} // namespace

namespace {

// The help's layout: a line longer than 80 columns breaks after the last
// word that fits and goes on at the column given; nothing is lost, and a
// word longer than the room stays whole.
TEST(HelpLayout, FitsLinesWithinEightyColumns)
{
    const std::string word10 = "abcdefghi ";
    std::string long90;
    for (int i = 0; i < 9; ++i)
        long90 += word10;
    long90.pop_back(); // 89 characters, the last word ending at 89
    const std::string wide(100, 'x');
    struct Case {
        std::string line;
        std::size_t indent;
        std::string fitted;
    };
    const Case cases[] = {
        {"short", 4, "short\n"},
        {std::string(80, 'y'), 4, std::string(80, 'y') + "\n"},
        {long90, 4, long90.substr(0, 79) + "\n    " + long90.substr(80) + "\n"},
        {"  " + wide + " tail", 6, "  " + wide + "\n      tail\n"},
        {"  " + wide, 6, "  " + wide + "\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fittedLine(c.line, c.indent), c.fitted) << c.line;

    EXPECT_EQ(filledLines("Usage: x ", {std::string(60, 'a'), "[--b B]", std::string(70, 'c')}, 9),
              "Usage: x " + std::string(60, 'a') + " [--b B]\n         " + std::string(70, 'c') + "\n");
    // A name too wide for the column has its description on the lines below;
    // the description's own line breaks stay.
    EXPECT_EQ(helpTable({{"--a", "one\ntwo"}, {"--much-too-wide", "three"}}, 6),
              "  --a  one\n"
              "       two\n"
              "  --much-too-wide\n"
              "       three\n");
}

} // namespace
