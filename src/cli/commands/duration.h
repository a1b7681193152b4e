#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pinlamp::cli {

// "2.5s", "500ms", "250us", "1m", "1h"; a bare number is seconds. Nothing
// when the text is not a duration or is longer than a year; then `tooLong`,
// when given, says which.
std::optional<std::uint64_t> parseDurationMicros(std::string_view text, bool *tooLong = nullptr);

// Why `text`, given to `option`, is not a duration that the tool takes: one
// line with `examples` ("10s, 500ms or 250us") and the longest it takes.
std::string durationError(std::string_view option, std::string_view text,
                          std::string_view examples);

} // namespace pinlamp::cli
