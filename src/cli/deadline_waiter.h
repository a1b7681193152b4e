#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>

namespace pinlamp::cli {

// Waits until an absolute time on the steady clock, to a few microseconds:
// it sleeps until a margin before the deadline, then spins the rest. The
// margin follows how late the recent sleeps of this machine woke (ignoring
// the rare wake-up that the scheduler held back for long, which spinning
// would not have saved), so a long run spins only for that short tail of
// each interval instead of holding a core. A wait under 2 ms is spun whole:
// a sleep wakes too late too often for intervals that short, so a fast
// generator keeps one core busy while it runs.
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
