#pragma once

#include "cli/engines/expected_codes.h"
#include "cli/engines/trigger_codes.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pinlamp::cli {

struct MatchResult {
    // Places count from 1, in the expected list or in the received one.
    struct Missing {
        std::size_t place;
        std::uint8_t value;
        std::int64_t timeMicros;
    };
    struct Extra {
        std::size_t place;
        std::uint8_t value;
        std::int64_t onsetMicros;
    };
    struct Wrong {
        std::size_t place; // in the expected list
        std::uint8_t expected;
        std::uint8_t received;
        std::int64_t timeMicros;
        std::int64_t onsetMicros;
    };
    std::vector<Missing> missing;
    std::vector<Extra> extra;
    std::vector<Wrong> wrong;
    std::size_t matched = 0;
    // Each matched pair: its index in the expected list, then in the received one.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Arrival minus expected time, the median over the matched codes.
    std::optional<double> offsetMicros;
    // How far each matched code strayed from the line of the two clocks
    // (the offset, and the drift when there is one).
    double jitterP50 = 0, jitterP99 = 0, jitterMax = 0;
    // The slope of arrival minus expected time against expected time, from
    // at least three matched codes over a span of a second or more.
    std::optional<double> driftPpm;

    // A stop came before the match was made: nothing else here is known.
    bool stopped = false;

    bool clean() const { return !stopped && missing.empty() && extra.empty() && wrong.empty(); }
};

// Aligns the two sequences by value and order, at the least count of
// missing, extra and wrong codes, and among those by time; then times the
// matched ones. Memory and time grow with the lists' lengths, not their
// product; `stop`, when set, ends it early with `stopped`.
MatchResult matchCodes(const std::vector<ExpectedCode> &expected,
                       const std::vector<TriggerCode> &received,
                       const std::atomic<bool> *stop = nullptr);

} // namespace pinlamp::cli
