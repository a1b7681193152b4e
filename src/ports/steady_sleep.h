#pragma once

#include <cstdint>

namespace pinlamp::ports {

// Sleeps until `nanos` on the steady clock (std::chrono::steady_clock), as
// this system best does it; a signal may end it early.
void sleepUntilSteadyNanos(std::int64_t nanos);

} // namespace pinlamp::ports
