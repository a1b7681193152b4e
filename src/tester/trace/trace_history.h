#pragma once

#include "tester/trace/trace_lines.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace pinlamp::trace {

// What one pixel column shows of one line: its level where the column
// starts and ends, and how many times it changed within. A column with two
// edges or more holds a pulse narrower than a pixel, which the view draws
// as a mark of one pixel rather than lose it in an average; with many, the
// line changed faster than the columns can show, and the view draws a band
// with the count.
struct Column {
    bool startHigh = false;
    bool endHigh = false;
    std::uint32_t edges = 0;
    // False for a column that ends before the oldest sample kept, or that
    // the port went unread in for longer than the resolution: nothing is
    // known of the line then, and nothing is drawn.
    bool known = true;

    bool operator==(const Column &) const = default;
};

// A freeze on an edge of one line, with the edge at `position` of the span
// (0 at its left end, 1 at its right).
struct Trigger {
    std::size_t line = 0;
    bool rising = true;
    double position = 0.5;
};

// The time between two cursors and its reciprocal, to the resolution the
// samples give there (the longest interval between two samples around
// either cursor).
struct CursorReading {
    std::int64_t micros = 0;
    double hertz = 0;
    std::int64_t resolutionMicros = 0;
};

// The longest span a picture shows, which a history keeps unless told.
inline constexpr std::int64_t kLongestSpanMicros = 10'000'000;

// The last seconds of every line, kept as the samples at which some line
// changed (and the first one), so that a steady port costs no memory
// however fast it is sampled. Times are the samples' own microseconds.
class TraceHistory {
public:
    // Keeps what the longest span needs, but no more than `mostChanges`
    // changes (64 MB at the default): a line that changes at every sample
    // of a fast port then shows its last seconds only, rather than take
    // the machine's memory.
    explicit TraceHistory(std::int64_t keepMicros = kLongestSpanMicros,
                          std::size_t mostChanges = 4'000'000);

    void add(const Sample &sample);

    // The sampling stopped and starts again (the trace closed and opened,
    // or its rate changed): the time between is not seen, but it is no gap
    // of the sampling's, and the longest gap leaves it out.
    void samplingRestarts() { m_restarting = true; }

    // From a sample's read to the end of the next, the port may go unread
    // this long before the span counts as unseen; 0, as at first, keeps
    // no unseen spans.
    void setResolution(std::int64_t micros) { m_resolution = micros; }
    struct Unseen {
        std::int64_t from;
        std::int64_t to;
    };
    // The unseen spans that reach into (from, to], in order.
    std::vector<Unseen> unseen(std::int64_t from, std::int64_t to) const;

    bool empty() const { return m_changes.empty(); }
    // The earliest time whose levels are known: the first sample's, or,
    // once the oldest changes have gone for room, the oldest kept.
    std::int64_t knownFromMicros() const { return m_knownFrom; }
    // The newest sample's time: the right end of a live picture.
    std::int64_t latestMicros() const { return m_latest; }
    // The time the picture ends at: the newest sample's, or the moment a
    // pause or a trigger froze it.
    std::int64_t viewEndMicros(std::int64_t spanMicros) const;

    // Pause: the picture stands still while sampling goes on.
    void pause() { m_frozenAt = m_latest; }
    void resume();
    bool paused() const { return m_frozenAt.has_value(); }

    // Arms a trigger for the span shown; it freezes the picture once the
    // span after the edge has been sampled. Disarmed by resume().
    void arm(const Trigger &trigger, std::int64_t spanMicros);
    bool armed() const { return m_trigger.has_value() && !m_triggerEdge; }

    // The span [end - span, end] as `width` columns for each line.
    std::vector<Column> columns(std::size_t line, std::int64_t endMicros, std::int64_t spanMicros,
                                std::size_t width) const;

    // Samples per second over the last second sampled, and the longest
    // interval between two samples so far: a pulse shorter than it may be
    // missing from the picture.
    double samplesPerSecond() const;
    std::int64_t longestGapMicros() const { return m_longestGap; }

    CursorReading reading(std::int64_t fromMicros, std::int64_t toMicros) const;

    // The levels at `micros` (bit i for kTraceLines[i]).
    std::uint32_t levelsAt(std::int64_t micros) const;
    // The changes after `from` up to `to`, in order, for a record of the
    // span: each the time and the levels from then on.
    std::vector<std::pair<std::int64_t, std::uint32_t>> changes(std::int64_t from,
                                                                 std::int64_t to) const;

private:
    struct Change {
        std::int64_t micros;
        std::uint32_t levels;
    };
    // Sampling intervals longer than the usual, kept with their end, so
    // that a cursor's resolution can be read where it stands.
    struct Gap {
        std::int64_t endMicros;
        std::int64_t micros;
    };

    void prune();
    std::int64_t gapAround(std::int64_t micros) const;

    std::int64_t m_keep;
    std::size_t m_mostChanges;
    std::deque<Change> m_changes;
    std::deque<Gap> m_gaps;
    std::deque<Unseen> m_unseen;
    std::int64_t m_resolution = 0;
    std::int64_t m_latestBefore = 0;
    bool m_restarting = false;
    // Marks of (time, samples so far), one every few milliseconds, for the
    // rate over the last second.
    std::deque<std::pair<std::int64_t, std::uint64_t>> m_marks;
    std::uint64_t m_samples = 0;
    std::int64_t m_latest = 0;
    std::int64_t m_knownFrom = 0;
    std::int64_t m_longestGap = 0;
    std::int64_t m_typicalGap = 0;
    std::optional<std::int64_t> m_frozenAt;
    std::optional<Trigger> m_trigger;
    std::int64_t m_triggerSpan = 0;
    std::optional<std::int64_t> m_triggerEdge;
};

} // namespace pinlamp::trace
