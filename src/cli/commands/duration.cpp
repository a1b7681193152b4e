/*
 * Turns durations such as "10s" or "1.5m" into whole microseconds and words the error for those
 * that fail. Parsing uses integers throughout and caps the result at a year of 366 days. The error
 * text is made by parsing again, to learn whether the length or the form was at fault.
 */
#include "cli/commands/duration.h"

#include <cctype>

namespace pinlamp::cli {

namespace {

struct Unit {
    std::string_view suffix;
    std::uint64_t micros;
};

constexpr Unit kUnits[] = {{"us", 1},          {"ms", 1000},          {"s", 1000000},
                           {"m", 60000000},    {"h", 3600000000ull}};
constexpr std::uint64_t kYearMicros = 366ull * 24 * 3600000000ull;

} // namespace

std::optional<std::uint64_t> parseDurationMicros(std::string_view text, bool *tooLong)
{
    bool ignored = false;
    bool &longer = tooLong ? *tooLong : ignored;
    longer = false;
    std::size_t digitsEnd = 0;
    while (digitsEnd < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[digitsEnd])) || text[digitsEnd] == '.'))
        ++digitsEnd;
    const std::string_view number = text.substr(0, digitsEnd);
    const std::string_view suffix = text.substr(digitsEnd);
    std::uint64_t unit = 0;
    // A bare number is in seconds: "10" is 10000000 us.
    if (suffix.empty())
        unit = 1000000;
    for (const Unit &candidate : kUnits) {
        if (suffix == candidate.suffix)
            unit = candidate.micros;
    }
    if (unit == 0 || number.empty() || number == ".")
        return std::nullopt;

    // Whole and fractional parts kept as integers: no rounding surprises.
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    std::uint64_t scale = 1;
    bool point = false;
    for (const char c : number) {
        if (c == '.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (!point) {
            // Stopping here keeps the next multiplication by ten far inside 64 bits, however many
            // digits follow.
            if (whole > kYearMicros) {
                longer = true;
                return std::nullopt;
            }
            whole = whole * 10 + digit;
        } else if (scale < 1000000) { // finer than a microsecond of an hour is dropped
            fraction = fraction * 10 + digit;
            scale *= 10;
        }
    }
    // Dividing the limit avoids an overflowing product: 9000h exceeds 8784 and becomes limit plus
    // one. For "1.5m", 60000000 + 5 * 60000000 / 10 gives 90000000.
    const std::uint64_t micros =
        whole > kYearMicros / unit ? kYearMicros + 1 : whole * unit + fraction * unit / scale;
    if (micros > kYearMicros) {
        longer = true;
        return std::nullopt;
    }
    return micros;
}

// Expects a text the caller has already refused. A zero duration gets the general wording, as it
// parses without being too long.
std::string durationError(std::string_view option, std::string_view text,
                          std::string_view examples)
{
    bool tooLong = false;
    parseDurationMicros(text, &tooLong);
    const std::string given = ", not '" + std::string(text) + "'";
    if (tooLong)
        return std::string(option) + " takes a year (366 days) at most" + given;
    return std::string(option) + " takes a duration such as " + std::string(examples) +
           ", a year at most" + given;
}

} // namespace pinlamp::cli
