// The memory the matcher of trigger codes takes, whatever the lists hold:
// it grows with their lengths, never with their product. Every allocation
// of this program is counted, and one beyond a gigabyte is refused, as a
// system under a memory limit would.
#include "cli/engines/trigger_match.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Both count the sizes asked for, without the header. The peak only rises here; a test that wants
// its own peak sets it back first.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
constexpr std::size_t kMostBytes = std::size_t{1} << 30;
// Room for the size in front of each block, a whole alignment unit so that the pointer handed out
// stays as aligned as malloc's.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void *allocate(std::size_t size)
{
    // The first test also keeps a huge size from wrapping round in the sums here and below.
    if (size > kMostBytes || liveBytes.load() + size > kMostBytes)
        throw std::bad_alloc();
    void *block = std::malloc(size + kHeader);
    if (!block)
        throw std::bad_alloc();
    *static_cast<std::size_t *>(block) = size;
    const std::size_t live = liveBytes += size;
    // A failed exchange reloads the peak, so the loop ends once this figure or a higher one
    // stands.
    for (std::size_t peak = peakBytes.load(); live > peak && !peakBytes.compare_exchange_weak(peak, live);) {
    }
    return static_cast<char *>(block) + kHeader;
}

void release(void *pointer) noexcept
{
    if (!pointer)
        return;
    // The size comes from the header, so the sized forms of delete can ignore theirs.
    char *block = static_cast<char *>(pointer) - kHeader;
    liveBytes -= *reinterpret_cast<std::size_t *>(block);
    std::free(block);
}

} // namespace

// These forms are replaced together: the pointer handed out lies past the start of malloc's block,
// so only release may free it.
void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void *pointer) noexcept { release(pointer); }
void operator delete[](void *pointer) noexcept { release(pointer); }
void operator delete(void *pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void *pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void *pointer, const std::nothrow_t &) noexcept { release(pointer); }
void operator delete[](void *pointer, const std::nothrow_t &) noexcept { release(pointer); }

namespace pinlamp::cli {
namespace {

struct MemoryCase {
    const char *name;
    std::size_t sent;
    std::size_t arrived; // the first of them, or with `late`, the last
    bool late;
};

class MatchMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MatchMemory, GrowsWithTheListsNotTheirProduct)
{
    const MemoryCase &c = GetParam();
    std::vector<ExpectedCode> expected;
    // Values run from 1 to 255, never 0: code 0 gets 1, code 1 gets 38, code 200 gets 7.
    for (std::size_t i = 0; i < c.sent; ++i)
        expected.push_back({static_cast<std::uint8_t>(1 + (i * 37 + i / 200) % 255),
                            static_cast<std::int64_t>(i) * 5000});
    std::vector<TriggerCode> received;
    // With 40000 sent and the last 10000 arrived, this starts at code 30000.
    const std::size_t first = c.late ? c.sent - c.arrived : 0;
    for (std::size_t i = first; i < first + c.arrived; ++i) {
        TriggerCode code;
        // When more arrive than were sent, the values start over while the times run on.
        code.value = expected[i % c.sent].value;
        code.onsetMicros = 2000 + static_cast<std::int64_t>(i) * 5000;
        received.push_back(code);
    }
    // Taken after both lists are built, so that only what the matcher adds counts.
    const std::size_t before = liveBytes.load();
    peakBytes = before;
    MatchResult match;
    ASSERT_NO_THROW(match = matchCodes(expected, received));
    const std::size_t taken = peakBytes.load() - before;
    // A few hundred bytes a code, and a few megabytes of band.
    const std::size_t bound = (std::size_t{4} << 20) + 256 * (c.sent + c.arrived);
    // For 40000 codes on both sides the bound is 24674304 bytes; a table of their product would
    // need 1.6 billion cells.
    EXPECT_LE(taken, bound) << taken / 1024 << " KiB";
    EXPECT_EQ(match.matched, std::min(c.sent, c.arrived));
}

// The names become part of the test names, which allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lists, MatchMemory,
    ::testing::Values(MemoryCase{"nothing_arrived", 40000, 0, false},
                      MemoryCase{"a_quarter_arrived", 40000, 10000, false},
                      MemoryCase{"the_last_quarter_arrived", 40000, 10000, true},
                      MemoryCase{"all_arrived", 40000, 40000, false},
                      MemoryCase{"the_list_arrived_forty_times", 1000, 40000, false}),
    [](const auto &test) { return std::string(test.param.name); });

} // namespace
} // namespace pinlamp::cli
