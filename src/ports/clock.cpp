/*
 * Serves one process-wide clock, read in nanoseconds from std::chrono::steady_clock; microseconds
 * are that reading divided by 1000.
 */
#include "ports/clock.h"

#include "ports/steady_sleep.h"

#include <chrono>

namespace pinlamp::ports {

namespace {

using Steady = std::chrono::steady_clock;

class SteadyClock final : public Clock {
    static constexpr std::int64_t kSpunBelowNanos = 50000;

public:
    std::int64_t micros() override { return nanos() / 1000; }
    // A wait shorter than a sleep's usual lateness is spun: a sleep would
    // overshoot it.
    void sleepUntil(std::int64_t micros) override
    {
        const std::int64_t until = micros * 1000;
        // A target 40 us ahead is spun, one 50 us ahead sleeps, and one already past returns at
        // once.
        if (until - nanos() < kSpunBelowNanos) {
            while (nanos() < until) {
            }
            return;
        }
        sleepUntilNanos(until);
    }
    std::int64_t nanos() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
            .count();
    }
    // Not spun however short the wait, unlike sleepUntil().
    void sleepUntilNanos(std::int64_t nanos) override { sleepUntilSteadyNanos(nanos); }
};

} // namespace

Clock &steadyClock()
{
    static SteadyClock clock;
    return clock;
}

} // namespace pinlamp::ports
