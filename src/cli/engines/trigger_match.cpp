#include "cli/engines/trigger_match.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <istream>
#include <limits>

namespace pinlamp::cli {

namespace {

// A lab's export may quote its cells and pad them.
std::string cell(std::string text)
{
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start])))
        ++start;
    text.erase(0, start);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

std::vector<std::string> cells(const std::string &line)
{
    std::vector<std::string> row;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        row.push_back(cell(line.substr(start, comma == std::string::npos ? std::string::npos
                                                                           : comma - start)));
        if (comma == std::string::npos)
            return row;
        start = comma + 1;
    }
}

std::optional<int> codeValue(const std::string &text)
{
    int base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value < 0 || value > 255)
        return std::nullopt;
    return value;
}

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

constexpr std::size_t kLongestLine = 65536;
// Ten years in microseconds: beyond that a time is a mistake, and it
// would overflow the arithmetic of the match.
constexpr double kLongestTime = 10.0 * 366 * 24 * 3600 * 1e6;

double percentile(std::vector<double> sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size()))) ;
    return sorted[std::min(sorted.size() - 1, index == 0 ? 0 : index - 1)];
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One line of at most `limit` characters. A longer one stops the reading
// there and sets `tooLong`, so that a file without line ends (/dev/zero)
// is refused rather than read into memory for ever.
bool boundedLine(std::istream &in, std::string &line, std::size_t limit, bool &tooLong)
{
    line.clear();
    tooLong = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c == '\n')
            return true;
        if (line.size() == limit) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

} // namespace

bool readExpectedCodes(std::istream &in, std::vector<ExpectedCode> &codes, std::string &error)
{
    codes.clear();
    std::string line;
    std::size_t lineNumber = 0;
    std::optional<std::size_t> codeColumn;
    std::optional<std::size_t> timeColumn;
    double scale = 1;
    bool tooLong = false;
    while (boundedLine(in, line, kLongestLine, tooLong)) {
        ++lineNumber;
        if (tooLong) {
            error = "line " + std::to_string(lineNumber) + " is longer than " +
                    std::to_string(kLongestLine) + " characters";
            return false;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        if (cell(line).empty())
            continue;
        const std::vector<std::string> row = cells(line);
        if (!codeColumn) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                std::string name = row[i];
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
                error = "line " + std::to_string(lineNumber) +
                        ": the header names no column 'code' and one of 'time_us', 'time_ms' "
                        "or 'time_s'";
                return false;
            }
            continue;
        }
        const std::size_t needed = std::max(*codeColumn, *timeColumn) + 1;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (row.size() < needed) {
            error = where + "has " + std::to_string(row.size()) + " cells, the header " +
                    std::to_string(needed) + " or more";
            return false;
        }
        const auto value = codeValue(row[*codeColumn]);
        if (!value) {
            error = where + "'" + row[*codeColumn].substr(0, 40) +
                    "' is no code (0 to 255, or 0x00 to 0xFF)";
            return false;
        }
        const auto time = number(row[*timeColumn]);
        if (!time || std::abs(*time * scale) > kLongestTime) {
            error = where + "'" + row[*timeColumn].substr(0, 40) + "' is no time";
            return false;
        }
        if (*value == 0)
            continue;
        if (codes.size() == kMostExpectedCodes) {
            error = "more than " + std::to_string(kMostExpectedCodes) + " codes";
            return false;
        }
        codes.push_back({static_cast<std::uint8_t>(*value),
                         static_cast<std::int64_t>(std::llround(*time * scale))});
    }
    if (in.bad()) {
        error = "it cannot be read";
        return false;
    }
    if (!codeColumn) {
        error = "it is empty: a header row naming 'code' and 'time_us', 'time_ms' or 'time_s' "
                "comes first";
        return false;
    }
    return true;
}

namespace {

// What a match of expected code i with received code j costs beyond the
// equality of their values: 0 to 999, less than any missing, extra or
// wrong code.
using MatchCost = std::function<std::int64_t(std::size_t i, std::size_t j)>;

MatchResult align(const std::vector<ExpectedCode> &expected,
                  const std::vector<TriggerCode> &received, const MatchCost &matchCost)
{
    const std::size_t n = expected.size();
    const std::size_t m = received.size();
    // An edit distance in a band around the diagonal: a missing or extra
    // code costs 2, a wrong one 3, less than a missing and an extra at the
    // same place but more than one of them, so that a code that arrived is
    // matched rather than two taken for wrong. On a tie, the trace back
    // from the end puts the missing and extra codes last. The band holds any surplus of one side and a few
    // hundred codes besides, narrowed for huge lists to bound the memory.
    const std::size_t surplus = n > m ? n - m : m - n;
    constexpr std::size_t kMostCells = 64u << 20;
    std::size_t band = surplus + 256;
    if ((n + 1) * (2 * band + 1) > kMostCells)
        band = std::max(surplus + 1, kMostCells / (n + 1) / 2);
    const auto centre = [&](std::size_t i) {
        return n == 0 ? std::size_t{0} : i * m / n;
    };
    const auto low = [&](std::size_t i) { return centre(i) > band ? centre(i) - band : 0; };
    const auto high = [&](std::size_t i) { return std::min(m, centre(i) + band); };

    constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 4;
    constexpr std::int64_t kGap = 2000;
    constexpr std::int64_t kWrong = 3000;
    enum Step : std::uint8_t { Diagonal, Up, Left };
    const std::size_t width = 2 * band + 1;
    std::vector<std::uint8_t> steps((n + 1) * width, Left);
    const auto stepAt = [&](std::size_t i, std::size_t j) -> std::uint8_t & {
        return steps[i * width + (j + band - centre(i))];
    };
    // Two rows, each cleared over the band it held before it is written
    // again, so that a cell outside a row's band always reads as far.
    std::vector<std::int64_t> previous(m + 1, kFar), current(m + 1, kFar);
    for (std::size_t j = 0; j <= high(0); ++j) {
        previous[j] = static_cast<std::int64_t>(j) * kGap;
        stepAt(0, j) = Left;
    }
    std::size_t heldFrom = 0, heldTo = 0; // the band `current` last held
    for (std::size_t i = 1; i <= n; ++i) {
        std::fill(current.begin() + static_cast<std::ptrdiff_t>(heldFrom),
                  current.begin() + static_cast<std::ptrdiff_t>(heldTo + 1), kFar);
        // What `previous` holds now is what `current` holds next time.
        heldFrom = low(i - 1);
        heldTo = high(i - 1);
        for (std::size_t j = low(i); j <= high(i); ++j) {
            std::int64_t best = previous[j] + kGap;
            std::uint8_t step = Up;
            if (j > 0) {
                const std::int64_t cost = expected[i - 1].value == received[j - 1].value
                                              ? matchCost(i - 1, j - 1)
                                              : kWrong;
                if (previous[j - 1] + cost < best) {
                    best = previous[j - 1] + cost;
                    step = Diagonal;
                }
                if (current[j - 1] + kGap < best) {
                    best = current[j - 1] + kGap;
                    step = Left;
                }
            }
            current[j] = best;
            stepAt(i, j) = step;
        }
        std::swap(previous, current);
    }

    MatchResult result;
    std::vector<double> differences, times;
    std::size_t i = n, j = m;
    while (i > 0 || j > 0) {
        const std::uint8_t step = i == 0 ? std::uint8_t{Left} : j == 0 ? std::uint8_t{Up} : stepAt(i, j);
        if (step == Diagonal) {
            const ExpectedCode &want = expected[i - 1];
            const TriggerCode &got = received[j - 1];
            if (want.value == got.value) {
                ++result.matched;
                result.pairs.emplace_back(i - 1, j - 1);
                differences.push_back(static_cast<double>(got.onsetMicros - want.micros));
                times.push_back(static_cast<double>(want.micros));
            } else {
                result.wrong.push_back({i, want.value, got.value, want.micros, got.onsetMicros});
            }
            --i;
            --j;
        } else if (step == Up) {
            result.missing.push_back({i, expected[i - 1].value, expected[i - 1].micros});
            --i;
        } else {
            result.extra.push_back({j, received[j - 1].value, received[j - 1].onsetMicros});
            --j;
        }
    }
    std::reverse(result.missing.begin(), result.missing.end());
    std::reverse(result.extra.begin(), result.extra.end());
    std::reverse(result.wrong.begin(), result.wrong.end());
    std::reverse(result.pairs.begin(), result.pairs.end());
    if (differences.empty())
        return result;

    result.offsetMicros = median(differences);
    // A straight line through the differences: its slope is the drift.
    const std::size_t count = differences.size();
    double meanTime = 0, meanDifference = 0;
    for (std::size_t k = 0; k < count; ++k) {
        meanTime += times[k] / static_cast<double>(count);
        meanDifference += differences[k] / static_cast<double>(count);
    }
    double covariance = 0, variance = 0;
    for (std::size_t k = 0; k < count; ++k) {
        covariance += (times[k] - meanTime) * (differences[k] - meanDifference);
        variance += (times[k] - meanTime) * (times[k] - meanTime);
    }
    const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
    double slope = 0;
    if (count >= 3 && *latest - *earliest >= 1e6 && variance > 0) {
        slope = covariance / variance;
        result.driftPpm = slope * 1e6;
    }
    // Deviations from that line, centred on their median: with no drift,
    // each code's distance from the offset.
    std::vector<double> residuals;
    for (std::size_t k = 0; k < count; ++k)
        residuals.push_back(differences[k] - slope * (times[k] - meanTime));
    const double centreOfResiduals = median(residuals);
    for (double &residual : residuals)
        residual = std::abs(residual - centreOfResiduals);
    std::sort(residuals.begin(), residuals.end());
    result.jitterP50 = percentile(residuals, 0.5);
    result.jitterP99 = percentile(residuals, 0.99);
    result.jitterMax = residuals.back();
    return result;
}

} // namespace

MatchResult matchCodes(const std::vector<ExpectedCode> &expected,
                       const std::vector<TriggerCode> &received)
{
    // First by value and order alone. Where that leaves codes missing or
    // extra, which of two equal codes it was is a matter of time: align
    // again, and among the alignments with as few missing, extra and
    // wrong codes, take the one whose codes came nearest the usual delay.
    // That delay is the densest millisecond of the differences between
    // codes of one value that are near in order, which misplaced codes do
    // not move as they move a median.
    MatchResult first = align(expected, received, [](std::size_t, std::size_t) { return 0; });
    if (!first.offsetMicros || (first.missing.empty() && first.extra.empty()))
        return first;
    const std::size_t n = expected.size();
    const std::size_t m = received.size();
    const std::size_t window = 64 + (n > m ? n - m : m - n) / 2;
    std::vector<double> differences;
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t centre = m == 0 ? 0 : j * n / m;
        const std::size_t from = centre > window ? centre - window : 0;
        for (std::size_t i = from; i < std::min(n, centre + window + 1); ++i) {
            if (expected[i].value == received[j].value)
                differences.push_back(static_cast<double>(received[j].onsetMicros - expected[i].micros));
        }
    }
    std::sort(differences.begin(), differences.end());
    constexpr double kWindowMicros = 1000;
    std::size_t bestFrom = 0, bestCount = 0;
    for (std::size_t from = 0, to = 0; from < differences.size(); ++from) {
        while (to < differences.size() && differences[to] - differences[from] <= kWindowMicros)
            ++to;
        if (to - from > bestCount) {
            bestCount = to - from;
            bestFrom = from;
        }
    }
    const double delay = differences.empty() ? *first.offsetMicros
                                             : differences[bestFrom + bestCount / 2];
    const auto nearness = [&](std::size_t i, std::size_t j) {
        const double off = std::abs(static_cast<double>(received[j].onsetMicros - expected[i].micros) - delay);
        return static_cast<std::int64_t>(std::min(999.0, off / 10.0)); // 10 us a step, to 10 ms
    };
    return align(expected, received, nearness);
}

} // namespace pinlamp::cli
