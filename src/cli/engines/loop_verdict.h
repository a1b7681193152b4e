#pragma once

#include "cli/engines/plug_wiring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pinlamp::cli {

// Levels at the connector, one bit per pin number (bit 1 is pin 1): the
// outputs the test drove and the inputs it read back.
struct Sample {
    std::uint32_t driven = 0;
    std::uint32_t read = 0;
};

enum class LoopState {
    Ok,
    Open,      // reads high whatever happens: a cut wire, or an input stuck high
    StuckLow,  // reads low whatever happens
    Inverted,  // always the opposite of its output
    Shorted,   // follows its output combined with other lines
    Crossed,   // follows other lines but not its own output
    Erratic,   // fits none of these
};

struct LoopVerdict {
    Loop loop;
    LoopState state = LoopState::Ok;
    std::vector<int> others; // the lines a shorted or crossed input follows
    bool wiredOr = false;    // they combine as a wired OR rather than an AND
};

// What a loop's input did over every sample, against the output it is wired
// to and every other output in `outputs`. Undriven inputs float high, and
// lines shorted together settle as the low one wins (or, on some ports, the
// high one), so a short shows as the input following the AND (or OR) of its
// output and the lines it touches.
LoopVerdict judgeLoop(const Loop &loop, const std::vector<Sample> &samples,
                      const std::vector<int> &outputs);

// "OK", "open (or stuck at 1)", "shorted to pin 14 (AutoLF)", ...
std::string verdictText(const LoopVerdict &verdict);
// The word scripts match on: "ok", "open", "stuck-0", "inverted", ...
const char *verdictKey(LoopState state);

} // namespace pinlamp::cli
