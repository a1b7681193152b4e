#include "ports/steady_sleep.h"

#include <ctime>

namespace pinlamp::ports {

// The steady clock is CLOCK_MONOTONIC here. An absolute sleep ends at its
// time however long the thread waited for a processor before it began.
void sleepUntilSteadyNanos(std::int64_t nanos)
{
    timespec until{};
    until.tv_sec = static_cast<time_t>(nanos / 1000000000);
    until.tv_nsec = static_cast<long>(nanos % 1000000000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

} // namespace pinlamp::ports
