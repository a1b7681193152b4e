// The matcher of trigger codes on long lists that differ by long stretches:
// codes that never came, codes nobody sent, and a sweep whose repeats only
// time tells apart; and a stop that ends it.
#include "cli/engines/trigger_match.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace pinlamp::cli {
namespace {

constexpr std::int64_t kFirstMicros = 10000000;
constexpr std::int64_t kEveryMicros = 5000;
constexpr std::int64_t kDelayMicros = 3000;

// A stretch of what arrived: codes [from, to) of the sent list, or `to`
// codes that nobody sent.
struct Piece {
    bool sent;
    std::size_t from;
    std::size_t to;
};

Piece sent(std::size_t from, std::size_t to) { return {true, from, to}; }
Piece unsent(std::size_t count) { return {false, 0, count}; }

// Places counted from 1, first and last.
using Places = std::vector<std::pair<std::size_t, std::size_t>>;

struct OffsetCase {
    const char *name;
    bool sweep; // 1 to 200 over and over; otherwise 1 to 200 in an order of chance
    std::size_t count;
    std::vector<Piece> arrived;
    std::size_t matched;
    Places missing;
    Places extra;
};

// A generator of numbers of chance that is the same on every system.
class Chance {
public:
    explicit Chance(std::uint32_t seed) : m_state(seed) {}
    std::uint32_t next(std::uint32_t below)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % below;
    }

private:
    std::uint32_t m_state;
};

std::vector<ExpectedCode> sentList(const OffsetCase &c)
{
    Chance chance(7);
    std::vector<ExpectedCode> codes;
    for (std::size_t i = 0; i < c.count; ++i) {
        const auto value = c.sweep ? 1 + i % 200 : 1 + chance.next(200);
        codes.push_back({static_cast<std::uint8_t>(value),
                         kFirstMicros + static_cast<std::int64_t>(i) * kEveryMicros});
    }
    return codes;
}

// Sent codes arrive 3 ms late, give or take 50 us; codes nobody sent (201
// to 255, which no list here sends) come evenly between their neighbours.
std::vector<TriggerCode> arrivedList(const OffsetCase &c, const std::vector<ExpectedCode> &sentCodes)
{
    Chance chance(11);
    std::vector<TriggerCode> codes;
    std::vector<std::size_t> unsentAt;
    for (const Piece &piece : c.arrived) {
        for (std::size_t k = piece.from; k < piece.to; ++k) {
            TriggerCode code;
            if (piece.sent) {
                code.value = sentCodes[k].value;
                code.onsetMicros = sentCodes[k].micros + kDelayMicros +
                                   static_cast<std::int64_t>(chance.next(101)) - 50;
            } else {
                code.value = static_cast<std::uint8_t>(201 + chance.next(55));
                unsentAt.push_back(codes.size());
            }
            codes.push_back(code);
        }
    }
    for (std::size_t start = 0; start < unsentAt.size();) {
        std::size_t end = start;
        while (end + 1 < unsentAt.size() && unsentAt[end + 1] == unsentAt[end] + 1)
            ++end;
        const std::size_t first = unsentAt[start], last = unsentAt[end];
        const auto run = static_cast<std::int64_t>(last - first + 1);
        const std::int64_t before = first > 0 ? codes[first - 1].onsetMicros
                                              : codes[last + 1].onsetMicros - (run + 1) * 1000;
        const std::int64_t after = last + 1 < codes.size() ? codes[last + 1].onsetMicros
                                                           : before + (run + 1) * 1000;
        for (std::size_t k = first; k <= last; ++k)
            codes[k].onsetMicros =
                before + (after - before) * static_cast<std::int64_t>(k - first + 1) / (run + 1);
        start = end + 1;
    }
    return codes;
}

template <typename Item>
Places runsOf(const std::vector<Item> &items)
{
    Places runs;
    for (const Item &item : items) {
        if (!runs.empty() && runs.back().second + 1 == item.place)
            runs.back().second = item.place;
        else
            runs.emplace_back(item.place, item.place);
    }
    return runs;
}

class CodeOffsets : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(CodeOffsets, FindStretchesMissingAndExtraOfAnyLength)
{
    const OffsetCase &c = GetParam();
    const std::vector<ExpectedCode> sentCodes = sentList(c);
    const MatchResult match = matchCodes(sentCodes, arrivedList(c, sentCodes));
    EXPECT_EQ(match.matched, c.matched);
    EXPECT_EQ(runsOf(match.missing), c.missing);
    EXPECT_EQ(runsOf(match.extra), c.extra);
    EXPECT_EQ(match.wrong.size(), 0u);
    // Matched codes are the ones that were meant: each 3 ms late.
    ASSERT_TRUE(match.offsetMicros);
    EXPECT_NEAR(*match.offsetMicros, kDelayMicros, 50);
    EXPECT_LE(match.jitterMax, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CodeOffsets,
    ::testing::Values(
        OffsetCase{"a_short_offset", false, 850, {unsent(250), sent(0, 600)}, 600,
                   {{601, 850}}, {{1, 250}}},
        OffsetCase{"an_offset_longer_than_256", false, 900, {unsent(300), sent(0, 600)}, 600,
                   {{601, 900}}, {{1, 300}}},
        OffsetCase{"a_long_offset_in_a_long_list", false, 8000, {unsent(3000), sent(0, 5000)},
                   5000, {{5001, 8000}}, {{1, 3000}}},
        // Five whole sweeps lost: by value and order alone the sweep runs
        // on unbroken; the time says where the gap is.
        OffsetCase{"a_dropout_of_whole_sweeps", true, 6000, {sent(0, 2000), sent(3000, 6000)},
                   5000, {{2001, 3000}}, {}},
        OffsetCase{"noise_in_the_middle", true, 6000,
                   {sent(0, 3000), unsent(1500), sent(3000, 6000)}, 6000, {}, {{3001, 4500}}},
        OffsetCase{"a_record_that_starts_late_and_ends_early", false, 7000, {sent(1500, 6000)},
                   4500, {{1, 1500}, {6001, 7000}}, {}},
        OffsetCase{"everything_at_once", false, 7000,
                   {unsent(500), sent(0, 2500), sent(4000, 7000), unsent(700)}, 5500,
                   {{2501, 4000}}, {{1, 500}, {6001, 6700}}}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(CodeMatch, AStopEndsItWithNothingClaimed)
{
    const OffsetCase c{"", true, 3000, {unsent(300), sent(0, 2700)}, 0, {}, {}};
    const std::vector<ExpectedCode> sentCodes = sentList(c);
    const std::vector<TriggerCode> arrived = arrivedList(c, sentCodes);
    std::atomic<bool> stop{true};
    const MatchResult stopped = matchCodes(sentCodes, arrived, &stop);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.clean());
    EXPECT_EQ(stopped.matched, 0u);
    EXPECT_FALSE(stopped.offsetMicros);
    stop = false;
    const MatchResult whole = matchCodes(sentCodes, arrived, &stop);
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.matched, 2700u);
}

} // namespace
} // namespace pinlamp::cli
