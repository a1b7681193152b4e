#include "cli/engines/deadline_waiter.h"

#include "acquisition/acquisition.h"
#include "cli/engines/thread_policy.h"

#include <algorithm>

namespace pinlamp::cli {

namespace {

constexpr std::int64_t kMicro = 1000;
constexpr std::int64_t kFirstMargin = 200 * kMicro;
constexpr std::int64_t kMarginOverLateness = 20 * kMicro;
constexpr std::int64_t kMostMargin = 200 * kMicro;
// A real-time thread is not held back behind others for its spins, so it
// spins longer margins, though not so long that a period of 1 ms would be
// mostly spent spinning.
constexpr std::int64_t kMostRealtimeMargin = 500 * kMicro;
constexpr std::int64_t kSlice = 50000 * kMicro;
// A sleep shorter than this saves next to nothing and may still wake late.
constexpr std::int64_t kShortestSleep = 20 * kMicro;
// A spin that lost the processor for longer than this did not keep time.
constexpr std::int64_t kHeldBack = 50 * kMicro;
constexpr std::uint32_t kFirstRest = 64;
constexpr std::uint32_t kLongestRest = 4096;
// How often, in waits, the thread's scheduling is looked at.
constexpr std::uint64_t kRealtimeLookedAtEvery = 64;
// Spins that fail more often than once in this many are resting too little.
constexpr std::uint64_t kOften = 1024;

bool stopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

std::int64_t nanosOf(DeadlineWaiter::Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

} // namespace

DeadlineWaiter::DeadlineWaiter(ports::Clock &clock)
    : m_clock(clock), m_margin(kFirstMargin), m_rest(kFirstRest), m_sinceFailure(kOften)
{
    acquisition::tightenTimerSlack();
}

DeadlineWaiter::Clock::time_point DeadlineWaiter::now()
{
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(m_clock.nanos())));
}

std::chrono::nanoseconds DeadlineWaiter::margin() const
{
    return std::chrono::nanoseconds(m_resting > 0 ? 0 : m_margin);
}

void DeadlineWaiter::noteLateness(std::int64_t lateNanos)
{
    // A quarter more than the second latest of the last 64 wake-ups, and
    // 20 us: a deadline stays met when a sleep wakes late as all but one in
    // 64 did, which keeps 99% of the periods of a pulse (two waits each) on
    // time. Until 64 are known, the latest of them counts.
    //
    // A real-time thread's spin costs no other wait its time: it counts the
    // latest of the 64, and where that asks for more than its longest
    // margin, it spins that much rather than nothing, since the sleeps that
    // wake within it still keep time by it.
    m_lateness[m_noted++ % m_lateness.size()] = lateNanos;
    const bool realtime = m_realtime;
    const std::size_t known = std::min(m_noted, m_lateness.size());
    std::array<std::int64_t, 64> sorted = m_lateness;
    const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(known);
    const auto counted = known == sorted.size() && !realtime ? last - 2 : last - 1;
    std::nth_element(sorted.begin(), counted, last);
    const std::int64_t margin = *counted + *counted / 4 + kMarginOverLateness;
    if (realtime)
        m_margin = std::min(margin, kMostRealtimeMargin);
    else
        m_margin = margin > kMostMargin ? 0 : margin;
}

void DeadlineWaiter::noteSpinning(bool failed)
{
    ++m_sinceFailure;
    if (!failed)
        return;
    ++m_counts.spinsFailed;
    // A real-time thread is not charged for its spins: whatever held it
    // back, sleeping would not have kept time better.
    if (m_realtime)
        return;
    m_rest = m_sinceFailure < kOften ? std::min(m_rest * 2, kLongestRest) : kFirstRest;
    m_resting = m_rest;
    m_sinceFailure = 0;
}

bool DeadlineWaiter::waitUntil(Clock::time_point deadline, const std::atomic<bool> *stop)
{
    // The thread's mode is looked at now and then: it may enter the
    // real-time mode after the waiter was made.
    if (m_counts.waits++ % kRealtimeLookedAtEvery == 0) {
        m_realtime = runsInRealTime();
        if (m_realtime && !m_budget)
            m_budget.emplace(acquisition::realtimeThrottling());
    }
    const std::int64_t end = nanosOf(deadline);
    const std::int64_t margin = m_resting > 0 ? 0 : m_margin;
    if (m_resting > 0)
        --m_resting;
    std::int64_t now = m_clock.nanos();
    // Spinning, a sleep too short to save anything is spun instead.
    const std::int64_t wake =
        margin > 0 && end - margin - now < kShortestSleep ? now : end - margin;
    while (now < wake) {
        if (stopped(stop))
            return false;
        const std::int64_t until = std::min(wake, now + kSlice);
        const std::int64_t from = now;
        m_clock.sleepUntilNanos(until);
        now = m_clock.nanos();
        if (m_realtime)
            m_budget->slept(from / kMicro, now / kMicro);
        // A signal may end a sleep early: that one tells nothing.
        if (until == wake && now >= wake)
            noteLateness(now - wake);
    }
    if (margin == 0)
        return !stopped(stop);
    bool heldBack = false;
    if (now < end) {
        ++m_counts.spun;
        for (std::int64_t before = now; now < end; before = now) {
            if (stopped(stop))
                return false;
            if (m_realtime && m_budget->due(now / kMicro)) [[unlikely]] {
                // A real-time thread that has spun for long gives the CPU
                // back for a moment, before the kernel's throttling of
                // real-time threads stops it for a long one.
                m_clock.sleepUntil(m_budget->resumeAt());
                now = m_clock.nanos();
                continue;
            }
            now = m_clock.nanos();
            heldBack = heldBack || now - before > kHeldBack;
        }
    }
    noteSpinning(heldBack || now - end > kMostMargin);
    return !stopped(stop);
}

} // namespace pinlamp::cli
