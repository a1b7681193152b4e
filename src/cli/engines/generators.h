#pragma once

#include "cli/engines/deadline_waiter.h"
#include "cli/formats/text.h"
#include "cli/engines/port_restorer.h"
#include "cli/engines/timing_stats.h"

#include <atomic>
#include <cstdint>

namespace pinlamp::cli {

struct GeneratorRun {
    bool portLost = false;
    bool stopped = false;  // ended by the stop flag before its count
    bool restored = false; // the lines are back at their levels from before
    std::uint64_t steps = 0;
    std::uint64_t missed = 0; // slots dropped after the program was held back for long
    TimingStats timing;
};

struct PulseOptions {
    int pin = 1;
    Nanoseconds width{};
    Nanoseconds period{};
    std::uint64_t count = 0; // 0: until stopped
    const std::atomic<bool> *stop = nullptr;
};

// Flips the line away from its present level for `width` once every
// `period`, and back, then restores data and control. The timing is that
// of the leading edges.
GeneratorRun runPulse(ports::Port &port, const PulseOptions &options, DeadlineWaiter &waiter);

enum class PatternKind { Walk, Count, Value };

struct PatternOptions {
    PatternKind kind = PatternKind::Walk;
    std::uint8_t value = 0;
    Nanoseconds step{};
    std::uint64_t count = 0; // 0: until stopped
    const std::atomic<bool> *stop = nullptr;
};

// The byte a pattern puts on the data lines at step `index`.
std::uint8_t patternValue(const PatternOptions &options, std::uint64_t index);

// Writes the pattern to the data lines, one value per step (turning them to
// outputs for the run), then restores data and control.
GeneratorRun runPattern(ports::Port &port, const PatternOptions &options,
                        DeadlineWaiter &waiter);

// How far the mean interval of a run strayed from the one asked for, as a
// fraction of it: 0.01 is 1 % long, -0.01 1 % short.
double meanError(const TimingStats &timing);

// Whether a run did what was asked: no slot dropped, and the mean of the
// intervals it made within `tolerance` (a fraction) of the one asked. A
// run of one step has no interval to judge.
bool keptInterval(const GeneratorRun &run, double tolerance);

} // namespace pinlamp::cli
