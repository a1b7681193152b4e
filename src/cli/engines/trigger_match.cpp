/*
 * Pairs expected codes with received ones, then measures how the two clocks relate. alignCodes
 * fills the result's pairs first; timeMatched then works on those pairs alone, so missing, extra
 * and wrong codes don't enter the timing. The offset is a median, which a few stray arrivals
 * barely move.
 */
#include "cli/engines/trigger_match.h"

#include "cli/engines/code_alignment.h"

#include <algorithm>
#include <cmath>

namespace pinlamp::cli {

namespace {

// Nearest rank, without interpolation; the values must already be in ascending order. Five values
// at 0.5 give ceil(2.5) = 3, so index 2.
double percentile(const std::vector<double> &sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size() - 1, index == 0 ? 0 : index - 1)];
}

// Takes a copy because nth_element reorders it; the values must not be empty.
double median(std::vector<double> values)
{
    const std::size_t n = values.size();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (n % 2)
        return *middle;
    // nth_element left the smaller half before the middle, so its maximum is the lower of the two
    // central values: 1, 9, 3, 5 gives (3 + 5) / 2 = 4.
    return (*std::max_element(values.begin(), middle) + *middle) / 2;
}

// The offset, the drift and the jitter of the matched codes.
void timeMatched(const std::vector<ExpectedCode> &expected,
                 const std::vector<TriggerCode> &received, MatchResult &result)
{
    if (result.pairs.empty())
        return;
    std::vector<double> differences, times;
    differences.reserve(result.pairs.size());
    times.reserve(result.pairs.size());
    for (const auto &[i, j] : result.pairs) {
        differences.push_back(static_cast<double>(received[j].onsetMicros - expected[i].micros));
        times.push_back(static_cast<double>(expected[i].micros));
    }
    // Must come before the residuals, which overwrite the differences in place.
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
    // Two points always fit a line exactly and would hide their jitter. Otherwise the slope stays
    // 0 and driftPpm unset.
    if (count >= 3 && *latest - *earliest >= 1e6 && variance > 0) {
        slope = covariance / variance;
        // Microseconds per microsecond, scaled to a million: 50 gained over 1,000,000 is 50 ppm.
        result.driftPpm = slope * 1e6;
    }
    // Deviations from that line, centred on their median: with no drift,
    // each code's distance from the offset.
    std::vector<double> &residuals = differences;
    for (std::size_t k = 0; k < count; ++k)
        residuals[k] -= slope * (times[k] - meanTime);
    const double centreOfResiduals = median(residuals);
    for (double &residual : residuals)
        residual = std::abs(residual - centreOfResiduals);
    std::sort(residuals.begin(), residuals.end());
    result.jitterP50 = percentile(residuals, 0.5);
    result.jitterP99 = percentile(residuals, 0.99);
    result.jitterMax = residuals.back();
}

} // namespace

MatchResult matchCodes(const std::vector<ExpectedCode> &expected,
                       const std::vector<TriggerCode> &received, const std::atomic<bool> *stop)
{
    MatchResult result;
    if (!alignCodes(expected, received, result, stop)) {
        // Drops whatever a stopped alignment had already filled in.
        result = {};
        result.stopped = true;
        return result;
    }
    timeMatched(expected, received, result);
    return result;
}

} // namespace pinlamp::cli
