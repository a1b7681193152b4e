#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pinlamp::cli {

using Nanoseconds = std::chrono::nanoseconds;

// "250us", "1ms", "1.5ms", "2s", "100ns" ("µs" too): a positive number with
// its unit, at most an hour. Empty with a one-line message on bad text.
std::optional<Nanoseconds> parseDuration(std::string_view text, std::string &error);

// "1.000 ms", "12.3 us": three significant places in the handiest unit.
std::string formatDuration(Nanoseconds duration);

} // namespace pinlamp::cli
