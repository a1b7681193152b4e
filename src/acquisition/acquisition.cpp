#include "acquisition/acquisition.h"

#include <algorithm>

namespace pinlamp::acquisition {

namespace {

// A sleep is cut into slices so that a stop request is seen soon.
constexpr std::int64_t kLongestSleep = 50000;

// The least resolution a record claims: below it, the system's own
// scheduling decides which samples come late.
constexpr std::int64_t kLeastResolution = 100;

// The microsecond a time in nanoseconds falls in.
std::int64_t floorMicros(std::int64_t nanos)
{
    return nanos >= 0 ? nanos / 1000 : -((-nanos + 999) / 1000);
}

} // namespace

void UnseenSummary::add(const Span &span)
{
    totalMicros += span.length();
    longestMicros = std::max(longestMicros, span.length());
    ++spans;
    if (listed.size() < kListed)
        listed.push_back(span);
}

bool UnseenSummary::overlaps(std::int64_t from, std::int64_t to) const
{
    if (spans > listed.size() && !listed.empty() && from >= listed.back().from)
        return true;
    // Spans come in time order: the first that ends after `from`.
    const auto it = std::upper_bound(listed.begin(), listed.end(), from,
                                     [](std::int64_t at, const Span &span) { return at < span.to; });
    return it != listed.end() && it->from < to;
}

std::int64_t resolutionMicros(std::int64_t intervalMicros)
{
    return std::max(kLeastResolution, 2 * intervalMicros);
}

Acquisition::Acquisition(ports::Port &port, unsigned registers, const Limits &limits,
                         const std::atomic<bool> &stop)
    : Acquisition(port, registers, limits, stop, port.clock())
{
}

Acquisition::Acquisition(ports::Port &port, unsigned registers, const Limits &limits,
                         const std::atomic<bool> &stop, ports::Clock &clock)
    : m_port(port), m_clock(clock), m_limits(limits), m_stop(stop),
      m_resolution(resolutionMicros(limits.intervalMicros))
{
    if (limits.realtime)
        m_budget.emplace(realtimeThrottling());
    if (registers & kStatus) {
        m_statusAt = m_count;
        m_batch[m_count++] = {ports::Register::Status};
    }
    if (registers & kData) {
        m_dataAt = m_count;
        m_batch[m_count++] = {ports::Register::Data};
    }
    if (registers & kControl) {
        m_controlAt = m_count;
        m_batch[m_count++] = {ports::Register::Control};
    }
}

bool Acquisition::sleepUntil(std::int64_t micros)
{
    for (;;) {
        if (m_stop.load(std::memory_order_relaxed))
            return false;
        const std::int64_t now = m_clock.micros();
        if (now >= micros)
            return true;
        if (m_awake && !m_awake(now)) {
            m_end = End::Caller;
            return false;
        }
        std::int64_t until = std::min(micros, now + kLongestSleep);
        if (m_wakeAt && *m_wakeAt > now)
            until = std::min(until, *m_wakeAt);
        m_clock.sleepUntil(until);
    }
}

bool Acquisition::endAs(End end)
{
    // A sleep that ended the run for the caller has said why already.
    if (m_end == End::Running)
        m_end = end;
    return false;
}

bool Acquisition::read(Sample &sample)
{
    if (!m_port.transfer({m_batch, m_count})) [[unlikely]] {
        m_end = End::PortFailed;
        return false;
    }
    sample.status = m_statusAt < m_count ? m_batch[m_statusAt].value : 0;
    sample.data = m_dataAt < m_count ? m_batch[m_dataAt].value : 0;
    sample.control = m_controlAt < m_count ? m_batch[m_controlAt].value : 0;
    return true;
}

bool Acquisition::next(Sample &sample)
{
    if (m_end != End::Running)
        return false;
    // The first sample is taken whatever comes, so that a record that
    // began also has its start.
    if (m_samples > 0 && m_stop.load(std::memory_order_relaxed)) [[unlikely]] {
        m_end = End::Stopped;
        return false;
    }
    if (m_limits.samples && m_samples >= *m_limits.samples) [[unlikely]] {
        m_end = End::Samples;
        return false;
    }
    std::int64_t before = 0;
    if (m_samples == 0) {
        before = m_clock.micros();
        m_start = before;
        m_lastBefore = m_lastAfter = before;
        m_nextTick = before;
        if (m_limits.durationMicros)
            m_deadline = before + *m_limits.durationMicros;
    } else if (const std::int64_t interval = m_limits.intervalMicros) {
        m_nextTick += interval;
        // Ticks already past are skipped, not made up for in a burst.
        const std::int64_t now = m_clock.micros();
        if (m_nextTick + interval < now)
            m_nextTick = now;
        if (m_nextTick > m_deadline)
            return endAs(sleepUntil(m_deadline) ? End::Duration : End::Stopped);
        if (!sleepUntil(m_nextTick))
            return endAs(End::Stopped);
        before = m_clock.micros();
        if (m_budget)
            m_budget->slept(now, before);
    } else if (m_budget && m_budget->due(m_lastAfter)) [[unlikely]] {
        // A moment's break, shorter than the resolution, which the record
        // marks if the system made it longer.
        if (!sleepUntil(m_budget->resumeAt()))
            return endAs(End::Stopped);
        before = m_clock.micros();
    } else {
        // As fast as it goes, one clock read a sample: the end of one
        // read is the start of the next.
        before = m_lastAfter;
    }
    if (!read(sample))
        return false;
    const std::int64_t afterNanos = m_clock.nanos();
    const std::int64_t after = floorMicros(afterNanos);
    if (after >= m_deadline) [[unlikely]] {
        m_end = End::Duration;
        return false;
    }
    sample.before = before;
    sample.after = after;
    sample.afterNanos = afterNanos;
    sample.unseenFrom.reset();
    sample.unseenTo.reset();
    if (m_samples == 0) {
        sample.edgeFrom = before;
    } else {
        sample.edgeFrom = m_lastBefore;
        // From the start of the read before to the end of this one, the
        // port may have gone unread: too long, and what happened in it may
        // not have been seen. The span is given from the end of the sample
        // before, where the record's last certain time is.
        const bool unseen = after - m_lastBefore > m_resolution;
        if (unseen && !m_openFrom) [[unlikely]] {
            m_openFrom = m_lastAfter;
            sample.unseenFrom = m_lastAfter;
        } else if (!unseen && m_openFrom) [[unlikely]] {
            m_unseen.add({*m_openFrom, m_lastAfter});
            sample.unseenTo = m_lastAfter;
            m_openFrom.reset();
        }
    }
    m_lastBefore = before;
    m_lastAfter = after;
    ++m_samples;
    return true;
}

std::int64_t Acquisition::close(std::optional<Span> &unseenTail)
{
    unseenTail.reset();
    std::int64_t end = m_lastAfter;
    if (m_samples > 0) {
        if (m_end == End::Duration)
            end = m_deadline;
        else if (m_end == End::Stopped)
            end = std::min(m_deadline, std::max(m_lastAfter, m_clock.micros()));
    }
    if (m_openFrom) {
        unseenTail = Span{*m_openFrom, end};
        m_openFrom.reset();
    } else if (m_samples > 0 && end - m_lastBefore > m_resolution && end > m_lastAfter) {
        unseenTail = Span{m_lastAfter, end};
    }
    if (unseenTail)
        m_unseen.add(*unseenTail);
    return end;
}

} // namespace pinlamp::acquisition
