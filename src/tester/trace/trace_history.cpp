/*
 * Turns a stream of samples into a compact record of level changes and answers what a picture
 * needs from it. add() is the way in: it packs the levels, updates gaps, unseen spans and rate
 * marks, looks for the trigger's edge and then calls prune() to drop what has aged out. The binary
 * searches in columns() and levelsAt() depend on the queues being in time order, so samples must
 * arrive with times that do not go back. m_frozenAt fixes the right end of the picture while add()
 * goes on recording.
 */
#include "tester/trace/trace_history.h"

#include <algorithm>

namespace pinlamp::trace {

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kMarkEvery = 10'000;
constexpr std::size_t kMostGaps = 100'000;

} // namespace

TraceHistory::TraceHistory(std::int64_t keepMicros, std::size_t mostChanges)
    : m_keep(keepMicros), m_mostChanges(std::max<std::size_t>(mostChanges, 2))
{
}

void TraceHistory::add(const Sample &sample)
{
    const std::uint32_t levels = pinLevels(sample);
    // A sample with no start of its own was taken at an instant.
    const std::int64_t before = sample.before ? sample.before : sample.micros;
    if (m_samples == 0) {
        m_knownFrom = sample.micros;
    } else if (m_restarting) {
        if (m_resolution > 0 && sample.micros > m_latest)
            m_unseen.push_back({m_latest, sample.micros});
    } else {
        // Measured from the start of the previous read to the end of this one, the widest time in
        // which a pulse could have gone unnoticed.
        if (m_resolution > 0 && sample.micros - m_latestBefore > m_resolution) {
            // Adjacent unseen intervals merge: 100 to 200 followed by 200 to 300 becomes 100 to
            // 300.
            if (!m_unseen.empty() && m_unseen.back().to == m_latest)
                m_unseen.back().to = sample.micros;
            else
                m_unseen.push_back({m_latest, sample.micros});
        }
        const std::int64_t gap = sample.micros - m_latest;
        m_longestGap = std::max(m_longestGap, gap);
        // A slowly moving typical interval; the ones well beyond it are
        // kept, for the resolution where a cursor stands.
        m_typicalGap = m_typicalGap == 0 ? gap : (m_typicalGap * 63 + gap) / 64;
        // The average already includes this gap: from 100, a gap of 250 gives (6300 + 250) / 64 =
        // 102, and 250 > 204, so it is kept.
        if (gap > 2 * m_typicalGap && gap > 1)
            m_gaps.push_back({sample.micros, gap});
    }
    if (m_changes.empty() || m_changes.back().levels != levels) {
        // This runs before the new change is stored, so back() still holds the levels before the
        // edge. The first sample has nothing to compare with and cannot fire the trigger.
        if (m_trigger && !m_triggerEdge && !m_changes.empty()) {
            const std::uint32_t bit = 1u << m_trigger->line;
            const bool was = m_changes.back().levels & bit;
            const bool now = levels & bit;
            if (was != now && now == m_trigger->rising)
                m_triggerEdge = sample.micros;
        }
        m_changes.push_back({sample.micros, levels});
    }
    m_latest = sample.micros;
    m_latestBefore = before;
    m_restarting = false;
    ++m_samples;
    // The count includes the marked sample, so the difference from a mark is a number of
    // intervals.
    if (m_marks.empty() || sample.micros - m_marks.back().first >= kMarkEvery)
        m_marks.emplace_back(sample.micros, m_samples);
    // The freeze waits for the part of the span right of the edge: with a span of 1,000,000 and
    // position 0.25, the picture ends 750,000 after the edge, even if the sample that completes it
    // came later.
    if (m_triggerEdge && !m_frozenAt) {
        const auto after = static_cast<std::int64_t>(
            double(m_triggerSpan) * (1.0 - m_trigger->position));
        if (m_latest >= *m_triggerEdge + after)
            m_frozenAt = *m_triggerEdge + after;
    }
    prune();
}

void TraceHistory::prune()
{
    // What a frozen picture shows stays, however long the pause.
    const std::int64_t end = m_frozenAt ? std::min(*m_frozenAt, m_latest) : m_latest;
    const std::int64_t oldest = end - m_keep;
    // The last change before the oldest time gives the level there.
    while (m_changes.size() > 1 && m_changes[1].micros <= oldest)
        m_changes.pop_front();
    if (m_changes.size() > m_mostChanges) {
        m_changes.erase(m_changes.begin(),
                        m_changes.begin() + std::ptrdiff_t(m_changes.size() - m_mostChanges));
        // What the lines did before the oldest change kept is gone.
        m_knownFrom = std::max(m_knownFrom, m_changes.front().micros);
    }
    while (!m_gaps.empty() && (m_gaps.front().endMicros < oldest || m_gaps.size() > kMostGaps))
        m_gaps.pop_front();
    while (!m_unseen.empty() && (m_unseen.front().to < oldest || m_unseen.size() > kMostGaps))
        m_unseen.pop_front();
    // While frozen, sampling goes on: of what came after the frozen
    // picture only the last span is kept (and the change that gives its
    // first level), for the live picture after a resume. Now and then, so
    // that the cost stays small per sample.
    if (m_frozenAt && (m_samples & 1023) == 0) {
        // With <= as the comparison, lower_bound() finds the first change after the given time.
        const auto byTime = [](const Change &c, std::int64_t time) { return c.micros <= time; };
        auto first = std::lower_bound(m_changes.begin(), m_changes.end(), *m_frozenAt, byTime);
        auto last = std::lower_bound(first, m_changes.end(), m_latest - m_keep, byTime);
        // The change just before `last` survives, since it gives the level where the last span
        // starts. Changes up to the freeze lie before `first` and are not touched.
        if (last != first && std::prev(last) != first)
            m_changes.erase(first, std::prev(last));
    }
    // The front mark remains the newest one at least a second old, so the rate covers a full
    // second once that much has been sampled.
    while (m_marks.size() > 1 && m_marks[1].first <= m_latest - kSecond)
        m_marks.pop_front();
}

std::int64_t TraceHistory::viewEndMicros(std::int64_t) const
{
    return m_frozenAt ? *m_frozenAt : m_latest;
}

void TraceHistory::resume()
{
    m_frozenAt.reset();
    m_trigger.reset();
    m_triggerEdge.reset();
    // The limit is measured from m_latest again, so changes held back for the frozen picture can
    // go now.
    prune();
}

void TraceHistory::arm(const Trigger &trigger, std::int64_t spanMicros)
{
    // A freeze is lifted and an earlier edge forgotten, so the search begins with the next change
    // added.
    m_frozenAt.reset();
    m_trigger = trigger;
    m_trigger->position = std::clamp(trigger.position, 0.0, 1.0);
    m_triggerSpan = spanMicros;
    m_triggerEdge.reset();
}

std::uint32_t TraceHistory::levelsAt(std::int64_t micros) const
{
    // Finds the first change after `micros`; the one before it holds the level. A change exactly
    // at `micros` therefore already counts.
    const auto after = std::upper_bound(
        m_changes.begin(), m_changes.end(), micros,
        [](std::int64_t time, const Change &change) { return time < change.micros; });
    // A time before the first change gets that change's own levels, so columns() does not count
    // the first entry as an edge.
    if (after == m_changes.begin())
        return m_changes.empty() ? 0 : m_changes.front().levels;
    return std::prev(after)->levels;
}

std::vector<Column> TraceHistory::columns(std::size_t line, std::int64_t endMicros,
                                          std::int64_t spanMicros, std::size_t width) const
{
    std::vector<Column> columns(width);
    if (m_changes.empty())
        for (Column &column : columns)
            column.known = false;
    if (width == 0 || spanMicros <= 0 || m_changes.empty())
        return columns;
    const std::uint32_t bit = 1u << line;
    const std::int64_t start = endMicros - spanMicros;
    bool level = levelsAt(start) & bit;
    auto change = std::upper_bound(
        m_changes.begin(), m_changes.end(), start,
        [](std::int64_t time, const Change &c) { return time < c.micros; });
    // Unseen spans are in order and do not overlap, so one iterator can move forward along with
    // the columns.
    auto unseen = std::upper_bound(
        m_unseen.begin(), m_unseen.end(), start,
        [](std::int64_t time, const Unseen &span) { return time < span.to; });
    for (std::size_t x = 0; x < width; ++x) {
        // Column x covers (its start, its end]: an edge on a boundary
        // belongs to the column it ends.
        const std::int64_t columnEnd =
            start + spanMicros * static_cast<std::int64_t>(x + 1) / static_cast<std::int64_t>(width);
        // Multiplying before dividing keeps the columns adjacent with no drift: a span of 10 over
        // 4 columns gives ends 2, 5, 7 and 10, each the start of the next column.
        const std::int64_t columnStart =
            start + spanMicros * static_cast<std::int64_t>(x) / static_cast<std::int64_t>(width);
        Column &column = columns[x];
        if (columnEnd < m_knownFrom) {
            column.known = false;
            continue;
        }
        while (unseen != m_unseen.end() && unseen->to <= columnStart)
            ++unseen;
        // Edges in it are counted all the same, for the level after it.
        if (unseen != m_unseen.end() && unseen->from < columnEnd)
            column.known = false;
        column.startHigh = level;
        // `change` carries over from column to column, making one pass over the changes. A change
        // of some other line leaves this bit as it was and is no edge here.
        for (; change != m_changes.end() && change->micros <= columnEnd; ++change) {
            const bool now = change->levels & bit;
            if (now != level) {
                ++column.edges;
                level = now;
            }
        }
        column.endHigh = level;
    }
    return columns;
}

double TraceHistory::samplesPerSecond() const
{
    if (m_marks.empty() || m_latest <= m_marks.front().first)
        return 0;
    // A front mark of (0, 1) with 10,001 samples at 1,000,000 gives 10,000 per second.
    return double(m_samples - m_marks.front().second) * double(kSecond) /
           double(m_latest - m_marks.front().first);
}

std::int64_t TraceHistory::gapAround(std::int64_t micros) const
{
    std::int64_t longest = m_typicalGap;
    // A gap runs from endMicros - micros to endMicros, and the test widens it by a typical
    // interval on both sides: with a typical 100, a gap from 1,000 to 1,500 counts for cursors
    // from 900 to 1,600.
    for (const Gap &gap : m_gaps)
        if (gap.endMicros - gap.micros <= micros + m_typicalGap &&
            gap.endMicros >= micros - m_typicalGap)
            longest = std::max(longest, gap.micros);
    return longest;
}

CursorReading TraceHistory::reading(std::int64_t fromMicros, std::int64_t toMicros) const
{
    CursorReading reading;
    reading.micros = toMicros >= fromMicros ? toMicros - fromMicros : fromMicros - toMicros;
    // Two cursors at the same time give 0 rather than a division by zero; 2,000 microseconds give
    // 500 Hz.
    reading.hertz = reading.micros > 0 ? double(kSecond) / double(reading.micros) : 0;
    reading.resolutionMicros = std::max(gapAround(fromMicros), gapAround(toMicros));
    return reading;
}

std::vector<TraceHistory::Unseen> TraceHistory::unseen(std::int64_t from, std::int64_t to) const
{
    std::vector<Unseen> out;
    // Spans are clipped to the range asked for: 100 to 300, asked from 200, comes out as 200 to
    // 300.
    for (const Unseen &span : m_unseen)
        if (span.to > from && span.from < to)
            out.push_back({std::max(span.from, from), std::min(span.to, to)});
    return out;
}

std::vector<std::pair<std::int64_t, std::uint32_t>> TraceHistory::changes(std::int64_t from,
                                                                           std::int64_t to) const
{
    std::vector<std::pair<std::int64_t, std::uint32_t>> out;
    // `from` is excluded because levelsAt(from) already includes a change at that time.
    for (const Change &change : m_changes)
        if (change.micros > from && change.micros <= to)
            out.emplace_back(change.micros, change.levels);
    return out;
}

} // namespace pinlamp::trace
