/*
 * Gathers achieved intervals one by one into a sum, two extremes and a histogram of microsecond
 * errors, from which the mean, worst error and percentiles are worked out on request.
 */
#include "cli/engines/timing_stats.h"

#include <algorithm>
#include <cmath>

namespace pinlamp::cli {

void TimingStats::add(Nanoseconds interval)
{
    ++m_count;
    m_sum += static_cast<long double>(interval.count());
    m_shortest = std::min(m_shortest, interval);
    m_longest = std::max(m_longest, interval);
    const auto error = static_cast<std::uint64_t>(std::llabs((interval - m_target).count()));
    const std::uint64_t bin = error / 1000;
    if (bin < kBins && m_histogram[bin] < UINT32_MAX)
        ++m_histogram[bin];
    else
        ++m_beyond;
}

Nanoseconds TimingStats::mean() const
{
    if (m_count == 0)
        return Nanoseconds(0);
    return Nanoseconds(static_cast<long long>(std::llround(m_sum / m_count)));
}

Nanoseconds TimingStats::worstError() const
{
    // With no intervals the extremes still hold their starting limits, and subtracting from those
    // would overflow.
    if (m_count == 0)
        return Nanoseconds(0);
    return std::max(m_longest - m_target, m_target - m_shortest);
}

Nanoseconds TimingStats::errorPercentile(double fraction) const
{
    if (m_count == 0)
        return Nanoseconds(0);
    // Rounds up: half of 5 intervals asks for 3. If the third smallest error lies in bin 4, the
    // answer is that bin's upper edge, 5000 ns, or the worst error if smaller.
    const auto wanted =
        static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(m_count)));
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < kBins; ++bin) {
        seen += m_histogram[bin];
        if (seen >= wanted)
            return std::min(Nanoseconds(static_cast<long long>((bin + 1) * 1000)), worstError());
    }
    return worstError();
}

} // namespace pinlamp::cli
