/*
 * Splits the text at the first character that is neither digit nor point, looks up the rest as an
 * exact, case-sensitive suffix, and scales the number to whole microseconds in integers, with
 * range checks ahead of the multiplications.
 */
#include "cli/duration.h"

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

std::optional<std::uint64_t> parseDurationMicros(std::string_view text)
{
    std::size_t digitsEnd = 0;
    while (digitsEnd < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[digitsEnd])) || text[digitsEnd] == '.'))
        ++digitsEnd;
    const std::string_view number = text.substr(0, digitsEnd);
    const std::string_view suffix = text.substr(digitsEnd);
    std::uint64_t unit = 0;
    if (suffix.empty())
        unit = 1000000;
    for (const Unit &candidate : kUnits) {
        if (suffix == candidate.suffix)
            unit = candidate.micros;
    }
    // A unit still 0 means an unknown suffix; "5." and ".5" both pass.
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
            // Checked before each digit, so a long run of digits cannot wrap 64 bits.
            if (whole > kYearMicros)
                return std::nullopt;
            whole = whole * 10 + digit;
        } else if (scale < 1000000) { // finer than a microsecond of an hour is dropped
            fraction = fraction * 10 + digit;
            scale *= 10;
        }
    }
    // Dividing the limit avoids overflow in whole * unit.
    if (whole > kYearMicros / unit)
        return std::nullopt;
    // "2.5s" gives 2 * 1000000 + 5 * 1000000 / 10 = 2500000; the division truncates, so "0.5us"
    // gives 0.
    const std::uint64_t micros = whole * unit + fraction * unit / scale;
    // The fraction can still pass the limit: "8784h" is accepted, "8784.5h" stops here.
    if (micros > kYearMicros)
        return std::nullopt;
    return micros;
}

} // namespace pinlamp::cli
