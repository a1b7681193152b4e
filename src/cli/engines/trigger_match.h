#pragma once

#include "cli/engines/trigger_codes.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pinlamp::cli {

// A code that was meant to be sent, at its time on the sender's clock.
struct ExpectedCode {
    std::uint8_t value = 0;
    std::int64_t micros = 0;
};

// The most rows an expected file may hold: more than any experiment sends,
// few enough that a huge file is refused before it fills the memory.
inline constexpr std::size_t kMostExpectedCodes = 1000000;

// Reads a CSV with a header row naming `code` and one of `time_us`,
// `time_ms` or `time_s`; other columns are ignored, and so are rows whose
// code is 0 (the resets between codes). False with a one-line reason
// ("line 7: 'x' is no code") otherwise.
bool readExpectedCodes(std::istream &in, std::vector<ExpectedCode> &codes, std::string &error);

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

    bool clean() const { return missing.empty() && extra.empty() && wrong.empty(); }
};

// Aligns the two sequences by value and order, at the least count of
// missing, extra and wrong codes, then times the matched ones.
MatchResult matchCodes(const std::vector<ExpectedCode> &expected,
                       const std::vector<TriggerCode> &received);

} // namespace pinlamp::cli
