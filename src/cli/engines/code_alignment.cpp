#include "cli/engines/code_alignment.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace pinlamp::cli {

namespace {

// Codes in a run that ties the two lists together: long enough that a run
// of a few distinct codes in random order is rarely repeated by chance.
constexpr std::size_t kRun = 12;
// Codes either side of the band's centre, for the missing, extra and
// wrong codes between two runs that the lists share.
constexpr std::size_t kHalfBand = 256;
// Lists whose table has no more cells than this are aligned whole.
constexpr std::size_t kWholeTable = std::size_t{4} << 20;
// Rows of the table between two that are kept for the way back: the table
// is filled twice, and holds a block of rows and the kept ones at a time.
constexpr std::size_t kRowsPerBlock = 1024;
// The window in which the differences of matched codes gather most densely
// is the usual delay.
constexpr std::int64_t kDelayWindowMicros = 1000;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

bool stopped(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// A run of kRun codes that the two lists share: where it starts in each.
struct Anchor {
    std::uint32_t received;
    std::uint32_t expected;
};

template <typename ValueOf>
std::vector<std::uint64_t> runHashes(std::size_t size, ValueOf valueOf)
{
    constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ull;
    std::vector<std::uint64_t> hashes;
    if (size < kRun)
        return hashes;
    std::uint64_t power = 1;
    for (std::size_t i = 1; i < kRun; ++i)
        power *= kBase;
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < kRun; ++i)
        hash = hash * kBase + valueOf(i);
    hashes.reserve(size - kRun + 1);
    hashes.push_back(hash);
    for (std::size_t i = kRun; i < size; ++i) {
        hash = (hash - valueOf(i - kRun) * power) * kBase + valueOf(i);
        hashes.push_back(hash);
    }
    return hashes;
}

// The delay at which the most of `differences` gather within a window, or
// nothing when there are none. Misplaced codes do not move it as they would
// move a median.
std::optional<std::int64_t> densest(std::vector<std::int64_t> differences)
{
    if (differences.empty())
        return std::nullopt;
    std::sort(differences.begin(), differences.end());
    std::size_t bestFrom = 0, bestCount = 0;
    for (std::size_t from = 0, to = 0; from < differences.size(); ++from) {
        while (to < differences.size() && differences[to] - differences[from] <= kDelayWindowMicros)
            ++to;
        if (to - from > bestCount) {
            bestCount = to - from;
            bestFrom = from;
        }
    }
    return differences[bestFrom + bestCount / 2];
}

class Aligner {
public:
    Aligner(const std::vector<ExpectedCode> &expected, const std::vector<TriggerCode> &received,
            const std::atomic<bool> *stop)
        : m_expected(expected), m_received(received), m_stop(stop),
          // Any number of matches' nearness stays below one missing code:
          // value and order come first, time only among equals.
          m_unit(1000 * static_cast<std::int64_t>(std::min(expected.size(), received.size()) + 1))
    {
    }

    bool align(MatchResult &result)
    {
        std::vector<Anchor> chain;
        if (!shared(chain))
            return false;
        bandAlong(chain);
        m_delay = usualDelay(chain);
        chain = {};
        return fillAndTrace(result);
    }

private:
    enum Step : std::uint8_t { Up, Diagonal, Left };

    std::uint64_t expectedValue(std::size_t i) const { return m_expected[i].value; }
    std::uint64_t receivedValue(std::size_t j) const { return m_received[j].value; }

    bool sameRun(std::size_t i, std::size_t j) const
    {
        for (std::size_t k = 0; k < kRun; ++k) {
            if (m_expected[i + k].value != m_received[j + k].value)
                return false;
        }
        return true;
    }

    // The runs that the two lists share, as a chain that goes forward in
    // both. Each run of the received list is tied to one place of the same
    // run in the expected list: first the one nearest in order to where the
    // run before was tied, then, where the expected times go forward, the
    // one nearest in time to the delay of the run before. A list of one
    // sweep repeated holds each run many times over, and only time tells
    // which is meant after a long stretch missing; a time that is no time
    // (another unit, another list) leaves the chain of order.
    bool shared(std::vector<Anchor> &chain)
    {
        const std::size_t n = m_expected.size(), m = m_received.size();
        if (n < kRun || m < kRun || m >= kNone || n >= kNone)
            return true;
        struct Entry {
            std::uint64_t hash;
            std::uint32_t place;
        };
        std::vector<Entry> index;
        {
            const std::vector<std::uint64_t> hashes =
                runHashes(n, [this](std::size_t i) { return expectedValue(i); });
            index.reserve(hashes.size());
            for (std::size_t i = 0; i < hashes.size(); ++i)
                index.push_back({hashes[i], static_cast<std::uint32_t>(i)});
        }
        std::sort(index.begin(), index.end(), [](const Entry &a, const Entry &b) {
            return a.hash != b.hash ? a.hash < b.hash : a.place < b.place;
        });
        const std::vector<std::uint64_t> runs =
            runHashes(m, [this](std::size_t j) { return receivedValue(j); });

        // Calls `tie` with each run of the received list that the expected
        // list holds too, and the entries of the index that hold it, in
        // order of place; false when a stop came first.
        const auto forEachRun = [&](auto &&tie) {
            for (std::size_t j = 0; j < runs.size(); ++j) {
                if ((j & 4095) == 0 && stopped(m_stop))
                    return false;
                const auto [first, last] = std::equal_range(
                    index.begin(), index.end(), Entry{runs[j], 0},
                    [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
                if (first != last)
                    tie(j, first, last);
            }
            return true;
        };

        std::vector<Anchor> byOrder;
        std::int64_t offset = 0;
        const bool ordered = forEachRun([&](std::size_t j, auto first, auto last) {
            const std::int64_t wanted =
                std::max<std::int64_t>(0, static_cast<std::int64_t>(j) + offset);
            auto at = std::lower_bound(first, last, wanted,
                                       [](const Entry &entry, std::int64_t place) {
                                           return static_cast<std::int64_t>(entry.place) < place;
                                       });
            if (at == last || (at != first && wanted - std::prev(at)->place < at->place - wanted))
                at = std::prev(at);
            if (!sameRun(at->place, j))
                return;
            byOrder.push_back({static_cast<std::uint32_t>(j), at->place});
            offset = static_cast<std::int64_t>(at->place) - static_cast<std::int64_t>(j);
        });
        if (!ordered)
            return false;
        chain = increasingChain(byOrder);

        const bool timesForward = std::is_sorted(
            m_expected.begin(), m_expected.end(),
            [](const ExpectedCode &a, const ExpectedCode &b) { return a.micros < b.micros; });
        if (byOrder.empty() || !timesForward)
            return true;
        std::vector<std::int64_t> early;
        for (std::size_t a = 0; a < std::min<std::size_t>(byOrder.size(), 256); ++a)
            early.push_back(difference(byOrder[a]));
        std::int64_t delay = *densest(std::move(early));
        byOrder = {};
        const std::int64_t tolerance = timeTolerance();
        std::vector<Anchor> byTime;
        const bool timed = forEachRun([&](std::size_t j, auto first, auto last) {
            const std::int64_t wanted = m_received[j].onsetMicros - delay;
            auto at = std::lower_bound(first, last, wanted,
                                       [this](const Entry &entry, std::int64_t micros) {
                                           return m_expected[entry.place].micros < micros;
                                       });
            const auto distance = [&](auto entry) {
                const std::int64_t off = m_expected[entry->place].micros - wanted;
                return off < 0 ? -off : off;
            };
            if (at == last || (at != first && distance(std::prev(at)) < distance(at)))
                at = std::prev(at);
            if (distance(at) > tolerance || !sameRun(at->place, j))
                return;
            byTime.push_back({static_cast<std::uint32_t>(j), at->place});
            delay = difference(byTime.back());
        });
        if (!timed)
            return false;
        std::vector<Anchor> timedChain = increasingChain(byTime);
        if (timedChain.size() >= chain.size())
            chain = std::move(timedChain);
        return true;
    }

    std::int64_t difference(const Anchor &anchor) const
    {
        return m_received[anchor.received].onsetMicros - m_expected[anchor.expected].micros;
    }

    // How far from the delay of the run before a run may arrive and still
    // be the one meant: a few of the usual intervals between codes, far less
    // than a sweep's length.
    std::int64_t timeTolerance() const
    {
        const std::size_t n = m_expected.size();
        std::vector<std::int64_t> intervals;
        intervals.reserve(n - 1);
        for (std::size_t i = 1; i < n; ++i)
            intervals.push_back(m_expected[i].micros - m_expected[i - 1].micros);
        auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
        std::nth_element(intervals.begin(), middle, intervals.end());
        return std::max<std::int64_t>(2000, 4 * *middle);
    }

    // The longest chain of anchors that goes forward in both lists.
    static std::vector<Anchor> increasingChain(const std::vector<Anchor> &anchors)
    {
        std::vector<std::uint32_t> ends; // the anchor that ends the best chain of each length
        std::vector<std::uint32_t> before(anchors.size(), kNone);
        for (std::uint32_t a = 0; a < anchors.size(); ++a) {
            const auto at = std::lower_bound(ends.begin(), ends.end(), anchors[a].expected,
                                             [&](std::uint32_t end, std::uint32_t place) {
                                                 return anchors[end].expected < place;
                                             });
            before[a] = at == ends.begin() ? kNone : *std::prev(at);
            if (at == ends.end())
                ends.push_back(a);
            else
                *at = a;
        }
        std::vector<Anchor> chain;
        for (std::uint32_t a = ends.empty() ? kNone : ends.back(); a != kNone; a = before[a])
            chain.push_back(anchors[a]);
        std::reverse(chain.begin(), chain.end());
        return chain;
    }

    // The columns each row of the table may reach: around a line along the
    // chain's anchors (or the diagonal when there are none), each row
    // joined to the one before, so that a long stretch of codes nobody sent
    // is one wide row; and the whole table when it is small.
    void bandAlong(const std::vector<Anchor> &chain)
    {
        const std::size_t n = m_expected.size(), m = m_received.size();
        m_low.assign(n + 1, 0);
        m_high.assign(n + 1, m);
        if ((n + 1) * (m + 1) <= kWholeTable)
            return;
        std::size_t next = 0; // the first anchor beyond the row
        const auto centre = [&](std::size_t i) -> std::size_t {
            if (chain.empty())
                return n == 0 ? 0 : i * m / n;
            while (next < chain.size() && chain[next].expected <= i)
                ++next;
            if (next == 0) {
                const std::size_t ahead = chain[0].expected - i;
                return chain[0].received > ahead ? chain[0].received - ahead : 0;
            }
            // On from the run before, and no further than the next: codes
            // that nobody sent come before the run that follows them, and
            // codes that never came hold the received list where it is.
            const Anchor &from = chain[next - 1];
            const std::size_t on = from.received + (i - from.expected);
            return next == chain.size() ? std::min(m, on)
                                        : std::min<std::size_t>(on, chain[next].received);
        };
        // A row reaches back as far as the row before it reached forward
        // from its centre, so that the line is followed one step down and
        // then along the row.
        std::size_t before = 0;
        for (std::size_t i = 0; i <= n; ++i) {
            const std::size_t c = centre(i);
            m_low[i] = before > kHalfBand ? before - kHalfBand : 0;
            m_high[i] = std::min(m, c + kHalfBand);
            before = c;
        }
        m_high[n] = m;
    }

    // The usual delay, from the runs the lists share, or where they share
    // none from codes of one value that are near in order.
    std::optional<std::int64_t> usualDelay(const std::vector<Anchor> &chain) const
    {
        const std::size_t n = m_expected.size(), m = m_received.size();
        std::vector<std::int64_t> differences;
        for (const Anchor &anchor : chain)
            differences.push_back(difference(anchor));
        if (!differences.empty() || n == 0)
            return densest(std::move(differences));
        constexpr std::size_t kNear = 64;
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t centre = j * n / m;
            const std::size_t from = centre > kNear ? centre - kNear : 0;
            for (std::size_t i = from; i < std::min(n, centre + kNear + 1); ++i) {
                if (m_expected[i].value == m_received[j].value)
                    differences.push_back(m_received[j].onsetMicros - m_expected[i].micros);
            }
        }
        return densest(std::move(differences));
    }

    // What matching expected code i with received code j costs beyond the
    // equality of their values: how far it came from the usual delay, 10 us
    // a step up to 10 ms.
    std::int64_t nearness(std::size_t i, std::size_t j) const
    {
        if (!m_delay)
            return 0;
        std::int64_t off = m_received[j].onsetMicros - m_expected[i].micros - *m_delay;
        off = off < 0 ? -off : off;
        return std::min<std::int64_t>(999, off / 10);
    }

    // Row i of the table from row i - 1; its steps into `steps` when given.
    void fillRow(std::size_t i, const std::vector<std::int64_t> &previous,
                 std::vector<std::int64_t> &row, std::uint8_t *steps) const
    {
        const std::int64_t gap = 2 * m_unit;
        const std::int64_t wrong = 3 * m_unit;
        const std::size_t previousLow = m_low[i - 1], previousHigh = m_high[i - 1];
        const std::size_t low = m_low[i], high = m_high[i];
        row.assign(high - low + 1, kFar);
        const std::uint8_t want = m_expected[i - 1].value;
        for (std::size_t j = low; j <= high; ++j) {
            std::int64_t best = kFar;
            std::uint8_t step = Up;
            if (j >= previousLow && j <= previousHigh)
                best = previous[j - previousLow] + gap;
            if (j > previousLow && j - 1 <= previousHigh) {
                const std::int64_t cost =
                    previous[j - 1 - previousLow] +
                    (m_received[j - 1].value == want ? nearness(i - 1, j - 1) : wrong);
                if (cost < best) {
                    best = cost;
                    step = Diagonal;
                }
            }
            if (j > low && row[j - 1 - low] + gap < best) {
                best = row[j - 1 - low] + gap;
                step = Left;
            }
            row[j - low] = best;
            if (steps)
                steps[j - low] = step;
        }
    }

    std::vector<std::int64_t> firstRow() const
    {
        std::vector<std::int64_t> row(m_high[0] + 1);
        for (std::size_t j = 0; j < row.size(); ++j)
            row[j] = static_cast<std::int64_t>(j) * 2 * m_unit;
        return row;
    }

    // Fills the table once, keeping a row a block; then, block by block
    // from the end, fills it again with its steps and follows them back.
    bool fillAndTrace(MatchResult &result)
    {
        const std::size_t n = m_expected.size(), m = m_received.size();
        std::vector<std::vector<std::int64_t>> kept;
        std::vector<std::int64_t> previous = firstRow(), row;
        kept.push_back(previous);
        for (std::size_t i = 1; i <= n; ++i) {
            if (stopped(m_stop))
                return false;
            fillRow(i, previous, row, nullptr);
            std::swap(previous, row);
            if (i % kRowsPerBlock == 0 && i < n)
                kept.push_back(previous);
        }

        std::size_t i = n, j = m;
        std::vector<std::uint8_t> steps;
        std::vector<std::size_t> rowStart;
        for (std::size_t block = kept.size(); block-- > 0 && i > 0;) {
            const std::size_t top = block * kRowsPerBlock;
            const std::size_t bottom = std::min(n, top + kRowsPerBlock);
            steps.clear();
            rowStart.clear();
            previous = std::move(kept[block]);
            for (std::size_t r = top + 1; r <= bottom; ++r) {
                if (stopped(m_stop))
                    return false;
                rowStart.push_back(steps.size());
                steps.resize(steps.size() + (m_high[r] - m_low[r] + 1));
                fillRow(r, previous, row, steps.data() + rowStart.back());
                std::swap(previous, row);
            }
            while (i > top) {
                const std::uint8_t step = steps[rowStart[i - top - 1] + (j - m_low[i])];
                if (step == Diagonal) {
                    const ExpectedCode &want = m_expected[i - 1];
                    const TriggerCode &got = m_received[j - 1];
                    if (want.value == got.value) {
                        ++result.matched;
                        result.pairs.emplace_back(i - 1, j - 1);
                    } else {
                        result.wrong.push_back({i, want.value, got.value, want.micros, got.onsetMicros});
                    }
                    --i;
                    --j;
                } else if (step == Up) {
                    result.missing.push_back({i, m_expected[i - 1].value, m_expected[i - 1].micros});
                    --i;
                } else {
                    result.extra.push_back({j, m_received[j - 1].value, m_received[j - 1].onsetMicros});
                    --j;
                }
            }
        }
        for (; j > 0; --j)
            result.extra.push_back({j, m_received[j - 1].value, m_received[j - 1].onsetMicros});
        std::reverse(result.missing.begin(), result.missing.end());
        std::reverse(result.extra.begin(), result.extra.end());
        std::reverse(result.wrong.begin(), result.wrong.end());
        std::reverse(result.pairs.begin(), result.pairs.end());
        return true;
    }

    static constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 4;

    const std::vector<ExpectedCode> &m_expected;
    const std::vector<TriggerCode> &m_received;
    const std::atomic<bool> *m_stop;
    const std::int64_t m_unit;
    std::vector<std::size_t> m_low, m_high;
    std::optional<std::int64_t> m_delay;
};

} // namespace

bool alignCodes(const std::vector<ExpectedCode> &expected, const std::vector<TriggerCode> &received,
                MatchResult &result, const std::atomic<bool> *stop)
{
    return Aligner(expected, received, stop).align(result);
}

} // namespace pinlamp::cli
