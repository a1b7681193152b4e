/*
 * Sleeps through the standard library, cutting the target down to a whole tick where the clock is
 * coarser than nanoseconds.
 */
#include "ports/steady_sleep.h"

#include <chrono>
#include <thread>

namespace pinlamp::ports {

void sleepUntilSteadyNanos(std::int64_t nanos)
{
    using Steady = std::chrono::steady_clock;
    std::this_thread::sleep_until(
        Steady::time_point(std::chrono::duration_cast<Steady::duration>(std::chrono::nanoseconds(nanos))));
}

} // namespace pinlamp::ports
