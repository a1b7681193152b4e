// Every wiring fault the virtual PC can have, on each line of the standard
// plug it can touch, and the verdict the self-test must give for it.
#include "cli/engines/selftest.h"

#include "lptio/connection_port.h"
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

using namespace pinlamp;
using namespace pinlamp::cli;
using namespace pinlamp::virtualpc;

namespace {

struct Expected {
    std::map<int, LoopVerdict> loops; // by output pin; the loops not named are OK
    DirectionState direction = DirectionState::Ok;
    std::uint8_t pins = 0xFF;
    std::vector<int> stuckLow{}; // data pins named as possibly stuck low
};

struct FaultCase {
    std::string scenario;
    Expected expected;
    friend void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.scenario; }
};

// The loop of the standard plug that a pin belongs to.
Loop loopOf(int pin)
{
    for (const Loop &loop : standardPlug()) {
        if (loop.output == pin || loop.input == pin)
            return loop;
    }
    return {};
}

LoopVerdict verdict(const Loop &loop, LoopState state, std::vector<int> others = {})
{
    return {loop, state, std::move(others), false};
}

std::vector<FaultCase> faultCases()
{
    std::vector<FaultCase> cases;
    std::vector<int> loopPins;
    for (const Loop &loop : standardPlug()) {
        loopPins.push_back(loop.output);
        loopPins.push_back(loop.input);
    }
    const auto add = [&](std::string faults, Expected expected) {
        cases.push_back({"demo," + faults, std::move(expected)});
    };

    // A cut wire and a line stuck high look alike: an input nobody drives
    // floats high.
    for (const int pin : loopPins) {
        const Loop loop = loopOf(pin);
        add("open:" + std::to_string(pin), {{{loop.output, verdict(loop, LoopState::Open)}}});
        add("stuck:" + std::to_string(pin) + "=1", {{{loop.output, verdict(loop, LoopState::Open)}}});
        Expected low{{{loop.output, verdict(loop, LoopState::StuckLow)}}};
        if (loop.output == 2) { // DATA 0 is read back while the lines are turned around
            low.direction = DirectionState::LowLines;
            low.pins = 0xFE;
            low.stuckLow = {2};
        }
        add("stuck:" + std::to_string(pin) + "=0", low);
    }
    // The data lines without a loop show only when turned around, and only low.
    for (int pin = 3; pin <= 9; ++pin) {
        Expected low;
        low.direction = DirectionState::LowLines;
        low.pins = static_cast<std::uint8_t>(~(1u << (pin - 2)));
        low.stuckLow = {pin};
        add("stuck:" + std::to_string(pin) + "=0", low);
    }
    // Two loops joined, whichever of their four pins touch: each follows
    // its own output and the other loop's.
    const std::vector<Loop> plug = standardPlug();
    for (std::size_t a = 0; a < plug.size(); ++a) {
        for (std::size_t b = a + 1; b < plug.size(); ++b) {
            const Loop x = plug[a];
            const Loop y = plug[b];
            for (const int first : {x.output, x.input}) {
                for (const int second : {y.output, y.input}) {
                    add("short:" + std::to_string(first) + "-" + std::to_string(second),
                        {{{x.output, verdict(x, LoopState::Shorted, {y.output})},
                          {y.output, verdict(y, LoopState::Shorted, {x.output})}}});
                }
            }
        }
    }
    // A loop joined to a data line of its own, at its output or its input.
    for (const Loop &loop : plug) {
        for (int data = 3; data <= 9; ++data) {
            const int end = data % 2 ? loop.input : loop.output;
            add("short:" + std::to_string(end) + "-" + std::to_string(data),
                {{{loop.output, verdict(loop, LoopState::Shorted, {data})}}});
        }
    }
    // Several faults at once, each named where it is.
    add("open:13,stuck:10=0,short:14-17",
        {{{1, verdict(loopOf(1), LoopState::Open)},
          {16, verdict(loopOf(16), LoopState::StuckLow)},
          {17, verdict(loopOf(17), LoopState::Shorted, {14})},
          {14, verdict(loopOf(14), LoopState::Shorted, {17})}}});
    Expected unplugged;
    for (const Loop &loop : plug)
        unplugged.loops[loop.output] = verdict(loop, LoopState::Open);
    cases.push_back({"no-plug", unplugged});
    return cases;
}

class SelftestFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SelftestFaults, AreDiagnosedAndNamed)
{
    const FaultCase &c = GetParam();
    VirtualPc pc;
    std::string error;
    ASSERT_TRUE(configureScenario(pc, c.scenario, error)) << error;
    pc.setRecording(false);
    TLptPortConnection connection(pc);
    ConnectionPort port(connection, pc, ports::PortId::lpt(1));

    const SelftestResult result = runSelftest(port, {});
    ASSERT_EQ(result.outcome, SelftestOutcome::Done);
    ASSERT_EQ(result.loops.size(), 5u);
    for (const LoopVerdict &loop : result.loops) {
        const auto found = c.expected.loops.find(loop.loop.output);
        const LoopVerdict expected =
            found == c.expected.loops.end() ? verdict(loop.loop, LoopState::Ok) : found->second;
        EXPECT_EQ(verdictText(loop), verdictText(expected)) << "loop " << loop.loop.output;
        EXPECT_EQ(loop.state, expected.state) << "loop " << loop.loop.output;
    }
    EXPECT_TRUE(result.latch.ok());
    EXPECT_EQ(result.direction.state, c.expected.direction);
    EXPECT_EQ(result.direction.pins, c.expected.pins);
    EXPECT_EQ(result.direction.possiblyStuckLow(), c.expected.stuckLow);
    // No fault moves a pin into the plug's reach, or out of it.
    EXPECT_EQ(result.untested, (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(result.passed());
    EXPECT_TRUE(result.restored);
}

INSTANTIATE_TEST_SUITE_P(VirtualPc, SelftestFaults, ::testing::ValuesIn(faultCases()),
                         [](const auto &param) {
                             std::string name = param.param.scenario;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
