/*
 * Reads a CSV of codes and their times into a list with times in whole microseconds. The first row
 * fixes the two columns and the factor of the time unit; each later row is checked against them
 * and added. The first fault ends the reading with its reason in `error`, and `codes` then still
 * holds the rows read before it.
 */
#include "cli/engines/expected_codes.h"

#include "csv/csv_lines.h"
#include "ports/number_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

namespace pinlamp::cli {

namespace {

constexpr std::size_t kLongestLine = 65536;
// Ten years in microseconds: beyond that a time is a mistake, and it
// would overflow the arithmetic of the match.
constexpr double kLongestTime = 10.0 * 366 * 24 * 3600 * 1e6;

// Takes a cell only if strtod uses all of it: "1.5e3" passes, while "12x", an empty cell, "inf"
// and "nan" do not.
std::optional<double> number(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

bool readExpectedCodes(std::istream &in, std::vector<ExpectedCode> &codes, std::string &error)
{
    codes.clear();
    csv::RowReader rows(in, kLongestLine);
    std::vector<std::string> row;
    std::optional<std::size_t> codeColumn;
    std::optional<std::size_t> timeColumn;
    double scale = 1;
    while (rows.next(row)) {
        const std::string where = rows.where();
        if (!codeColumn) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                std::string name = row[i];
                // The cast to unsigned char is needed because tolower is undefined for negative
                // values other than EOF, which a plain char may hold.
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                // Where a name occurs twice the first column wins, and the same goes for the time
                // units.
                if (name == "code" && !codeColumn)
                    codeColumn = i;
                const std::pair<const char *, double> units[] = {
                    {"time_us", 1}, {"time_ms", 1e3}, {"time_s", 1e6}};
                for (const auto &[unit, factor] : units) {
                    if (name == unit && !timeColumn) {
                        timeColumn = i;
                        scale = factor;
                    }
                }
            }
            if (!codeColumn || !timeColumn) {
                error = where + "the header names no column 'code' and one of 'time_us', "
                                "'time_ms' or 'time_s'";
                return false;
            }
            continue;
        }
        // With the code in column 0 and the time in column 2 a row needs 3 cells; further cells do
        // no harm.
        const std::size_t needed = std::max(*codeColumn, *timeColumn) + 1;
        if (row.size() < needed) {
            error = where + "has " + std::to_string(row.size()) + " cells, the header " +
                    std::to_string(needed) + " or more";
            return false;
        }
        const auto value = ports::parseByte(row[*codeColumn]);
        if (!value) {
            error = where + ports::noCode(csv::shown(row[*codeColumn]));
            return false;
        }
        const auto time = number(row[*timeColumn]);
        // The limit is applied after scaling, so it is the same in each unit and is checked before
        // llround, whose result must fit 64 bits. A `time_s` of 1.5 becomes 1500000. Negative
        // times pass.
        if (!time || std::abs(*time * scale) > kLongestTime) {
            error = where + "'" + csv::shown(row[*timeColumn]) + "' is no time";
            return false;
        }
        // Skipped only after both cells were checked, so a reset row with a bad time is still
        // refused; it does not count towards the limit.
        if (*value == 0)
            continue;
        // Exactly the limit is accepted; the next nonzero code is refused.
        if (codes.size() == kMostExpectedCodes) {
            error = "more than " + std::to_string(kMostExpectedCodes) + " codes";
            return false;
        }
        codes.push_back({*value,
                         static_cast<std::int64_t>(std::llround(*time * scale))});
    }
    // The loop also ends when the reader fails, so this comes before the header check, which would
    // otherwise call an unreadable file empty.
    if (!rows.error().empty()) {
        error = rows.error();
        return false;
    }
    if (!codeColumn) {
        error = "it is empty: a header row naming 'code' and 'time_us', 'time_ms' or 'time_s' "
                "comes first";
        return false;
    }
    return true;
}

} // namespace pinlamp::cli
