#pragma once

#include <chrono>
#include <string>

namespace pinlamp::cli {

using Nanoseconds = std::chrono::nanoseconds;

// "1.000 ms", "12.300 us": three decimal places in the handiest unit.
std::string formatDuration(Nanoseconds duration);

} // namespace pinlamp::cli
