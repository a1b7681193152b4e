#include "cli/deadline_waiter.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace pinlamp::cli {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kFirstMargin = 200us;
constexpr std::chrono::nanoseconds kLeastMargin = 30us;
constexpr std::chrono::nanoseconds kMostMargin = 20ms;
constexpr std::chrono::nanoseconds kSlice = 50ms;

bool stopped(const std::atomic<bool> *stop) { return stop && stop->load(); }

} // namespace

DeadlineWaiter::DeadlineWaiter() : m_margin(kFirstMargin)
{
#ifdef __linux__
    // The kernel may otherwise let a sleep run 50 us long to merge wake-ups.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

bool DeadlineWaiter::waitUntil(Clock::time_point deadline, const std::atomic<bool> *stop)
{
    const Clock::time_point wake = deadline - m_margin;
    for (Clock::time_point now = Clock::now(); now < wake; now = Clock::now()) {
        if (stopped(stop))
            return false;
        const Clock::time_point until = std::min(wake, now + kSlice);
        std::this_thread::sleep_until(until);
        if (until == wake) {
            // Wake-ups run late by an amount that drifts with the load: keep
            // the margin at twice the latest lateness, shrinking slowly.
            const auto late = Clock::now() - wake;
            const auto wanted = std::clamp<std::chrono::nanoseconds>(2 * late + 10us, kLeastMargin,
                                                                     kMostMargin);
            m_margin = wanted > m_margin ? wanted : (m_margin * 15 + wanted) / 16;
        }
    }
    while (Clock::now() < deadline) {
        if (stopped(stop))
            return false;
    }
    return !stopped(stop);
}

} // namespace pinlamp::cli
