#pragma once

#include "acquisition/acquisition.h"
#include "cli/formats/trace_writer.h"
#include "ports/port.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace pinlamp::cli {

struct WatchLimits {
    std::optional<std::uint64_t> durationMicros;
    std::optional<std::uint64_t> changes;   // stop after this many changes
    std::optional<std::uint64_t> samples;   // stop after this many samples
    std::uint64_t intervalMicros = 0;       // 0: as fast as the port allows
    bool realtime = false;                  // the thread is in the real-time mode
};

struct WatchResult {
    std::uint64_t samples = 0;
    std::uint64_t changes = 0;
    std::uint64_t elapsedMicros = 0;
    // The spans in which the port went unread for longer than the
    // record's resolution, which the record marks.
    acquisition::UnseenSummary unseen;
    std::int64_t resolutionMicros = 0;
    // The changes that the sink took as far as its last flush: those a
    // reader has, should the sink fail later.
    std::uint64_t written = 0;
    bool portFailed = false;
};

// The inputs of a port: the five status lines, and the eight data lines
// when the port does not drive them.
std::vector<const Line *> watchedLines(bool dataLinesAreInputs);

// The acquisition's limits of a watch's.
acquisition::Limits acquisitionLimits(const WatchLimits &limits);

// Samples the registers that hold `lines` until a limit is reached, the
// stop flag is set, the port fails, the sink fails or its reader goes
// away, and hands each change to the writer, which it begins and ends; a
// change is timed by the end of the read that saw it. The spans the port
// went unread for longer than the resolution go to the writer as they
// begin and end. Nothing is recorded after the duration: a change seen
// later is left out, and the record ends at the duration at the latest.
// The sink is flushed after the start, and then whenever a change has
// waited in it for about a second. A sample that equals the one before
// costs no allocation and no output. Times are on `clock`, the port's own
// unless given.
WatchResult watch(ports::Port &port, const std::vector<const Line *> &lines, TraceWriter &writer,
                  Sink &sink, const WatchLimits &limits, const std::atomic<bool> &stop);
WatchResult watch(acquisition::Acquisition &acquisition, const std::vector<const Line *> &lines,
                  TraceWriter &writer, Sink &sink, std::optional<std::uint64_t> maxChanges);

// The registers that hold `lines`, as acquisition::RegisterSet bits.
unsigned registersOf(const std::vector<const Line *> &lines);

} // namespace pinlamp::cli
