// The words the tool reads: durations, ports, line names.
#include "cli/commands/duration.h"
#include "cli/formats/lines.h"
#include "cli/port/port_choice.h"

#include "lptio/lptio.h"

#include <gtest/gtest.h>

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

TEST(PortChoice, NamesBasesAndDevices)
{
    std::string error;
    const auto lpt2 = parsePortChoice("lpt2", error);
    ASSERT_TRUE(lpt2);
    EXPECT_EQ(lpt2->selector, LPT_278);
    EXPECT_EQ(describe(*lpt2), "LPT2 (0x278)");

    const auto standardByBase = parsePortChoice("0x3bc", error);
    ASSERT_TRUE(standardByBase);
    EXPECT_EQ(standardByBase->kind, PortChoice::Kind::Standard);
    EXPECT_EQ(standardByBase->selector, LPT_3BC);

    const auto other = parsePortChoice("0xD010", error);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->kind, PortChoice::Kind::Base);
    EXPECT_EQ(other->base, 0xD010);
    EXPECT_EQ(describe(*other), "0xD010");

    EXPECT_EQ(defaultPort().selector, LPT_378);

    const auto device = parsePortChoice("/dev/parport2", error);
#ifdef __linux__
    ASSERT_TRUE(device);
    EXPECT_EQ(device->kind, PortChoice::Kind::Device);
    EXPECT_EQ(describe(*device), "/dev/parport2");
#else
    EXPECT_FALSE(device);
    EXPECT_NE(error.find("on Linux only"), std::string::npos);
#endif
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
