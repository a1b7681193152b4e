#pragma once

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The words the tool prints for counts, table cells, durations and JSON, so
// that each is said one way wherever it appears.
namespace pinlamp::cli {

// A count with its noun: "1 change", "3 changes" (`many` when the plural is
// not the noun with an s).
inline std::string counted(std::uint64_t count, const std::string &one,
                           const std::string &many = {})
{
    return std::to_string(count) + " " + (count == 1 ? one : many.empty() ? one + "s" : many);
}

// One cell of a table the tool prints: `text` filled with spaces to `width`,
// and at least `gap` spaces after it however long it is.
inline std::string column(std::string text, std::size_t width, std::size_t gap)
{
    text.resize(std::max(width, text.size() + gap), ' ');
    return text;
}

using Nanoseconds = std::chrono::nanoseconds;

// "1.000 ms", "12.300 us": three decimal places in the handiest unit.
std::string formatDuration(Nanoseconds duration);

// A JSON value as the tool builds it: members stay in the order they were
// set, which is the order the manual shows. Only this declaration comes
// with the header; a file that builds JSON includes <nlohmann/json.hpp>.
using Json = nlohmann::ordered_json;

// The one way the tool prints JSON: indented by two spaces, control
// characters escaped, text that is not UTF-8 (a device path can hold any
// bytes) with those bytes replaced; a newline at the end.
std::string jsonText(const Json &value);

} // namespace pinlamp::cli
