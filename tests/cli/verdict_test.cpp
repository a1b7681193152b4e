// The verdict of a loop from what its input read, and the plug wiring text.
#include "cli/engines/loop_verdict.h"
#include "cli/engines/plug_wiring.h"
#include "cli/engines/selftest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace pinlamp::cli;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Checks loop verdicts against simulated wirings, then the parsing of plug descriptions. For a
// verdict, a predicate says what input 13 would read for each pattern of driven outputs, samplesOf
// turns it into a table of samples, and judgeLoop must find the state, the other pins involved and
// the text from that table alone. Pins are bit positions throughout: pin n is bit n of a driven or
// read word.
bool high(std::uint32_t driven, int pin) { return ((driven >> pin) & 1u) != 0; }

// Every combination of the outputs that matter here (1, 2, 14, 16) with the
// rest low and high: enough to tell each wiring apart.
std::vector<Sample> samplesOf(int input, const std::function<bool(std::uint32_t)> &wiring)
{
    std::vector<Sample> samples;
    std::uint32_t others = 0;
    for (const int pin : outputPins())
        others |= 1u << pin;
    const int varied[] = {1, 2, 14, 16};
    for (std::uint32_t rest : {0u, others}) {
        // Bit i of the counter drives varied[i], so 5 (binary 101) raises pins 1 and 14 and lowers
        // 2 and 16. With both rests this gives 32 samples.
        for (int bits = 0; bits < 16; ++bits) {
            std::uint32_t driven = rest;
            for (int i = 0; i < 4; ++i) {
                // The high rest starts with the varied pins set too, so each must be cleared
                // before its bit decides its level.
                driven &= ~(1u << varied[i]);
                if ((bits >> i) & 1)
                    driven |= 1u << varied[i];
            }
            samples.push_back({driven, wiring(driven) ? 1u << input : 0u});
        }
    }
    return samples;
}

// The expected pins are compared as an ordered list. A wiring should depend only on pins 1, 2, 14
// and 16, because the remaining outputs move only together.
struct VerdictCase {
    const char *name;
    std::function<bool(std::uint32_t)> wiring; // what input 13 reads
    LoopState state;
    std::vector<int> others;
    const char *text;
    friend void PrintTo(const VerdictCase &c, std::ostream *os) { *os << c.name; }
};

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdicts, NameWhatTheInputDid)
{
    const VerdictCase &c = GetParam();
    const LoopVerdict verdict = judgeLoop({1, 13}, samplesOf(13, c.wiring), outputPins());
    EXPECT_EQ(verdict.state, c.state);
    EXPECT_EQ(verdict.others, c.others);
    EXPECT_EQ(verdictText(verdict), c.text);
}

// The wired AND of three reads high in just 4 of the 32 samples: pin 14 either way, under either
// rest. The exclusive OR agrees with pin 1 in exactly half of them, so no single line explains it.
INSTANTIATE_TEST_SUITE_P(
    Loop, Verdicts,
    ::testing::Values(
        VerdictCase{"follows", [](std::uint32_t d) { return high(d, 1); }, LoopState::Ok, {}, "OK"},
        VerdictCase{"floats", [](std::uint32_t) { return true; }, LoopState::Open, {},
                    "open (or stuck at 1)"},
        VerdictCase{"low", [](std::uint32_t) { return false; }, LoopState::StuckLow, {},
                    "stuck at 0"},
        VerdictCase{"opposite", [](std::uint32_t d) { return !high(d, 1); }, LoopState::Inverted,
                    {}, "inverted"},
        VerdictCase{"wired and", [](std::uint32_t d) { return high(d, 1) && high(d, 14); },
                    LoopState::Shorted, {14}, "shorted to pin 14 (AutoLF)"},
        VerdictCase{"wired and of three",
                    [](std::uint32_t d) { return high(d, 1) && high(d, 2) && high(d, 16); },
                    LoopState::Shorted, {2, 16},
                    "shorted to pin 2 (DATA 0) and pin 16 (Init)"},
        VerdictCase{"wired or", [](std::uint32_t d) { return high(d, 1) || high(d, 16); },
                    LoopState::Shorted, {16}, "shorted to pin 16 (Init)"},
        VerdictCase{"other line", [](std::uint32_t d) { return high(d, 16); }, LoopState::Crossed,
                    {16}, "follows pin 16 (Init), not pin 1"},
        VerdictCase{"nonsense", [](std::uint32_t d) { return high(d, 1) != high(d, 2); },
                    LoopState::Erratic, {}, "does not follow pin 1"}),
    [](const auto &param) {
        // GoogleTest accepts only letters, digits and underscores here, and names must be unique:
        // "wired or" becomes "wired_or".
        std::string name = param.param.name;
        for (char &c : name)
            c = c == ' ' ? '_' : c;
        return name;
    });

TEST(PlugWiring, ReadsPairsOfOutputAndInput)
{
    std::string error;
    const auto wiring = parsePlugWiring("1-13,2-15,16-10,17-11,14-12", error);
    ASSERT_TRUE(wiring) << error;
    EXPECT_EQ(*wiring, standardPlug());
    EXPECT_EQ(describeWiring(*wiring), "1-13,2-15,16-10,17-11,14-12");
    // A single pair is enough; a plug need not close all five loops.
    const auto data = parsePlugWiring("9-10", error);
    ASSERT_TRUE(data) << error;
    EXPECT_THAT(*data, ElementsAre(Loop{9, 10}));
}

TEST(PlugWiring, RefusesWhatNoPlugCanBe)
{
    // Besides malformed text, this covers reversed pairs, two outputs joined, pins outside the
    // usable range, and an output or input used twice.
    for (const char *text : {"", "1", "1-", "-13", "1-13,", "13-1", "1-2", "18-13", "1-26",
                             "0-13", "1-13,1-15", "1-13,2-13", "x-13", "1-13 "}) {
        // Fresh for each text, so an earlier message cannot satisfy the check below.
        std::string error;
        EXPECT_FALSE(parsePlugWiring(text, error)) << text;
        EXPECT_THAT(error, HasSubstr("bad --plug")) << text;
    }
}

} // namespace
