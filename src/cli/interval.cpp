/*
 * Converts between duration text and whole nanoseconds, for reading options and for printing
 * measurements. Both directions go through double and a decimal scale for the unit.
 */
#include "cli/interval.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace pinlamp::cli {

namespace {
constexpr double kHourNs = 3600e9;
}

std::optional<Nanoseconds> parseDuration(std::string_view text, std::string &error)
{
    static constexpr std::array<std::pair<std::string_view, double>, 5> kUnits{{
        {"ns", 1.0}, {"us", 1e3}, {"\xC2\xB5s", 1e3}, {"ms", 1e6}, {"s", 1e9}}};
    std::size_t digits = 0;
    while (digits < text.size() &&
           ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.'))
        ++digits;
    // "1.5ms" splits into "1.5" and "ms", giving 1500000ns. No space may stand between them, and a
    // sign leaves the number empty, so negative text is refused.
    const std::string number(text.substr(0, digits));
    const std::string_view unit = text.substr(digits);
    for (const auto &[name, scale] : kUnits) {
        if (unit != name || number.empty() || number == ".")
            continue;
        char *end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        const double nanoseconds = std::round(value * scale);
        // strtod stops early on "1.2.3", which the end pointer shows. The limits apply after
        // rounding: "0.4ns" becomes 0 and is refused. The upper limit also keeps the cast in
        // range.
        if (end != number.c_str() + number.size() || nanoseconds < 1 || nanoseconds > kHourNs)
            break;
        return Nanoseconds(static_cast<long long>(nanoseconds));
    }
    error = "bad duration \"" + std::string(text) +
            "\": give a number and a unit (ns, us, ms or s) from 1ns to 3600s, such as 500us";
    return std::nullopt;
}

std::string formatDuration(Nanoseconds duration)
{
    const auto ns = static_cast<double>(duration.count());
    // The unit follows the size without the sign, so -1500ns prints as "-1.500 us".
    const double magnitude = std::abs(ns);
    const char *unit = "ns";
    double value = ns;
    if (magnitude >= 1e9) {
        unit = "s";
        value = ns / 1e9;
    } else if (magnitude >= 1e6) {
        unit = "ms";
        value = ns / 1e6;
    } else if (magnitude >= 1e3) {
        unit = "us";
        value = ns / 1e3;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f %s", value, unit);
    return text;
}

} // namespace pinlamp::cli
