#include "cli/engines/deadline_waiter.h"

#include "acquisition/acquisition.h"

#include <algorithm>
#include <thread>


namespace pinlamp::cli {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kFirstMargin = 200us;
constexpr std::chrono::nanoseconds kLeastMargin = 20us;
constexpr std::chrono::nanoseconds kMostMargin = 2ms;
constexpr std::chrono::nanoseconds kSlice = 50ms;
// A sleep shorter than this saves next to nothing and may still wake late.
constexpr std::chrono::nanoseconds kShortestSleep = 20us;

bool stopped(const std::atomic<bool> *stop) { return stop && stop->load(); }

} // namespace

DeadlineWaiter::DeadlineWaiter() : m_margin(kFirstMargin)
{
    acquisition::tightenTimerSlack();
}

void DeadlineWaiter::noteLateness(std::chrono::nanoseconds late)
{
    // A quarter more than the second latest of the last 64 wake-ups, and
    // 20 us: a deadline stays met when a sleep wakes late as all but one in
    // 64 did, which keeps 99% of the periods of a pulse (two waits each) on
    // time. Until 64 are known, the latest of them counts.
    m_lateness[m_noted++ % m_lateness.size()] = late;
    const std::size_t known = std::min(m_noted, m_lateness.size());
    std::array<std::chrono::nanoseconds, 64> sorted = m_lateness;
    const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(known);
    const auto counted = known == sorted.size() ? last - 2 : last - 1;
    std::nth_element(sorted.begin(), counted, last);
    m_margin = std::clamp<std::chrono::nanoseconds>(*counted + *counted / 4 + 20us, kLeastMargin,
                                                    kMostMargin);
}

bool DeadlineWaiter::waitUntil(Clock::time_point deadline, const std::atomic<bool> *stop)
{
    Clock::time_point now = Clock::now();
    const Clock::time_point wake = deadline - m_margin - now < kShortestSleep ? now : deadline - m_margin;
    for (; now < wake; now = Clock::now()) {
        if (stopped(stop))
            return false;
        const Clock::time_point until = std::min(wake, now + kSlice);
        std::this_thread::sleep_until(until);
        if (until == wake)
            noteLateness(Clock::now() - wake);
    }
    while (Clock::now() < deadline) {
        if (stopped(stop))
            return false;
    }
    return !stopped(stop);
}

} // namespace pinlamp::cli
