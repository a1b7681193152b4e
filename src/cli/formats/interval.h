#pragma once

#include <chrono>
#include <string>

namespace pinlamp::cli {

using Nanoseconds = std::chrono::nanoseconds;

// "1.000 ms", "12.3 us": three significant places in the handiest unit.
std::string formatDuration(Nanoseconds duration);

} // namespace pinlamp::cli
