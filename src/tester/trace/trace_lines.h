#pragma once

#include "tester/trace/sample_ring.h"

#include <array>
#include <cstdint>

namespace pinlamp::trace {

// The 17 lines a trace shows, a row each: the 8 data lines, the 4 control
// outputs, then the 5 status inputs, each group by pin number.
struct TraceLine {
    int pin;
    const char *name;
};

inline constexpr std::size_t kLineCount = 17;
extern const std::array<TraceLine, kLineCount> kTraceLines;

// The level of every line at the pin, bit i for kTraceLines[i], as the
// registers of one sample say it.
std::uint32_t pinLevels(const Sample &sample);

} // namespace pinlamp::trace
