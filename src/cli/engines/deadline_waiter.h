#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>

namespace pinlamp::cli {

// Waits until an absolute time on the steady clock, to a few microseconds:
// it sleeps until a margin before the deadline, then spins the rest. The
// margin follows how late the recent sleeps of this machine woke (ignoring
// the latest of 64, which the scheduler may have held back for long), from
// 20 us to 2 ms; 200 us before the first sleep. So a run spins for that
// tail of each wait, however short the wait, and a wait no longer than the
// margin is spun whole: on a machine whose sleeps wake late, a short
// interval keeps a core busy, as it must to be kept.
class DeadlineWaiter {
public:
    using Clock = std::chrono::steady_clock;

    DeadlineWaiter();

    // False when `stop` was raised before the deadline (checked at least
    // every 50 ms while sleeping).
    bool waitUntil(Clock::time_point deadline, const std::atomic<bool> *stop = nullptr);

    std::chrono::nanoseconds margin() const { return m_margin; }

private:
    void noteLateness(std::chrono::nanoseconds late);

    std::chrono::nanoseconds m_margin;
    std::array<std::chrono::nanoseconds, 64> m_lateness{};
    std::size_t m_noted = 0;
};

} // namespace pinlamp::cli
