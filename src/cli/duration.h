#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pinlamp::cli {

// "2.5s", "500ms", "250us", "1m", "1h"; a bare number is seconds. Nothing
// when the text is not a duration or is longer than a year.
std::optional<std::uint64_t> parseDurationMicros(std::string_view text);

} // namespace pinlamp::cli
