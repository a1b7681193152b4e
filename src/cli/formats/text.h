#pragma once

#include "acquisition/acquisition.h"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The help keeps within a terminal's usual width, whatever a verb adds to it.
inline constexpr std::size_t kHelpWidth = 80;

// One line of help within kHelpWidth columns: broken after the last word
// that fits, the rest begun `indent` columns in; a word longer than the
// room stays whole. Each line ends with a newline.
std::string fittedLine(std::string_view line, std::size_t indent);

// Every line of `text` fitted, each going on at its own indentation.
std::string fittedText(std::string_view text);

// `head`, then the `pieces` ("[--for DURATION]"), each kept whole, as many
// to a line as fit; further lines begin `indent` columns in.
std::string filledLines(std::string head, const std::vector<std::string> &pieces,
                        std::size_t indent);

// Rows of a name and its description, the descriptions starting two
// columns after the widest name of at most `widest` characters (a longer
// name has its description on the lines below). A description's own line
// breaks are kept; a line too long is fitted at the description's column.
struct HelpRow {
    std::string name;
    std::string text;
};
std::string helpTable(const std::vector<HelpRow> &rows, std::size_t widest);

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

// How much of a record was unseen: "nothing unseen (no gap over 100 us)",
// or "26.4 ms unseen in 3 spans (0.26 % of 10.000 s), the longest 26.0 ms".
std::string unseenText(const acquisition::UnseenSummary &unseen, std::uint64_t elapsedMicros,
                       std::int64_t resolutionMicros);
// The same in a record's JSON: under `summary`, unseen_us and
// longest_unseen_us; at the top, unseen with each span's from_us and
// to_us (times from `start`).
void addUnseenJson(Json &record, Json &summary, const acquisition::UnseenSummary &unseen,
                   std::int64_t start);

} // namespace pinlamp::cli
