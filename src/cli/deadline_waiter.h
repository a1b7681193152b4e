#pragma once

#include <atomic>
#include <chrono>

namespace pinlamp::cli {

// Waits until an absolute time on the steady clock, to a few microseconds:
// it sleeps until a margin before the deadline, then spins the rest. The
// margin follows how late the sleeps of this machine wake, so a long run
// spins only for that short tail of each interval instead of holding a core.
class DeadlineWaiter {
public:
    using Clock = std::chrono::steady_clock;

    DeadlineWaiter();

    // False when `stop` was raised before the deadline (checked at least
    // every 50 ms while sleeping).
    bool waitUntil(Clock::time_point deadline, const std::atomic<bool> *stop = nullptr);

    std::chrono::nanoseconds margin() const { return m_margin; }

private:
    std::chrono::nanoseconds m_margin;
};

} // namespace pinlamp::cli
