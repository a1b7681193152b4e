#pragma once

#include "cli/formats/text.h"

#include <array>
#include <cstdint>

namespace pinlamp::cli {

// How far the achieved intervals of a generator strayed from the one asked
// for: the mean interval, the worst error and a percentile of the error, in
// constant memory however long it runs.
class TimingStats {
public:
    explicit TimingStats(Nanoseconds target) : m_target(target) {}

    void add(Nanoseconds interval);

    Nanoseconds target() const { return m_target; }
    std::uint64_t count() const { return m_count; }
    Nanoseconds mean() const;
    Nanoseconds shortest() const { return m_shortest; }
    Nanoseconds longest() const { return m_longest; }
    // The largest distance from the target, either way.
    Nanoseconds worstError() const;
    // The error that `fraction` of the intervals stay within (to the
    // microsecond; beyond the histogram, the worst error).
    Nanoseconds errorPercentile(double fraction) const;

private:
    static constexpr std::size_t kBins = 10000; // 1 us each

    Nanoseconds m_target;
    std::uint64_t m_count = 0;
    long double m_sum = 0;
    Nanoseconds m_shortest = Nanoseconds::max();
    Nanoseconds m_longest = Nanoseconds::min();
    std::array<std::uint32_t, kBins> m_histogram{};
    std::uint64_t m_beyond = 0;
};

} // namespace pinlamp::cli
