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
constexpr std::chrono::nanoseconds kLeastMargin = 20us;
constexpr std::chrono::nanoseconds kMostMargin = 1ms;
constexpr std::chrono::nanoseconds kSlice = 50ms;
constexpr std::chrono::nanoseconds kSpinBelow = 2ms;

bool stopped(const std::atomic<bool> *stop) { return stop && stop->load(); }

} // namespace

DeadlineWaiter::DeadlineWaiter() : m_margin(kFirstMargin)
{
#ifdef __linux__
    // The kernel may otherwise let a sleep run 50 us long to merge wake-ups.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

void DeadlineWaiter::noteLateness(std::chrono::nanoseconds late)
{
    // Twice the lateness that nine wake-ups in ten stay within, over the
    // last 64 (once that many are known).
    m_lateness[m_noted++ % m_lateness.size()] = late;
    if (m_noted < m_lateness.size())
        return;
    std::array<std::chrono::nanoseconds, 64> sorted = m_lateness;
    auto ninetieth = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 9 / 10);
    std::nth_element(sorted.begin(), ninetieth, sorted.end());
    m_margin = std::clamp<std::chrono::nanoseconds>(2 * *ninetieth + 10us, kLeastMargin,
                                                    kMostMargin);
}

bool DeadlineWaiter::waitUntil(Clock::time_point deadline, const std::atomic<bool> *stop)
{
    Clock::time_point now = Clock::now();
    // A sleep here may wake hundreds of microseconds late now and then, which
    // would ruin a short interval: those are spun whole.
    const Clock::time_point wake = deadline - now < kSpinBelow ? now : deadline - m_margin;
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
