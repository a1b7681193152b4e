#include "acquisition/realtime.h"

#include <algorithm>

namespace pinlamp::acquisition {

namespace {

// Short enough that a break is no unseen span of a record (100 us at the
// least), long enough to let an ordinary thread run.
constexpr std::int64_t kShortBreak = 60;
// Slices no longer than this: a spinner keeps its breaks frequent and
// short, and what the kernel had to wait for waits no longer.
constexpr std::int64_t kLongestSlice = 1000;
// Below this, short breaks would come so often that they are better
// longer and fewer.
constexpr std::int64_t kShortestSlice = 4 * kShortBreak;

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// The most a thread that spins for `slice` and rests for `pause` in turn
// spins within any span of `period`: its share of the span, and one slice
// more where the span's ends cut two slices.
std::int64_t mostSpunIn(std::int64_t period, std::int64_t slice, std::int64_t pause)
{
    return ceilDiv(period * slice, slice + pause) + slice;
}

} // namespace

// The spinning in any period is kept within the runtime less a margin (an
// eighth of what the kernel keeps for ordinary threads) for the samples
// that run past a slice's end and the kernel's own real-time threads.
SpinBudget::SpinBudget(const Throttling &throttling)
{
    const std::int64_t period = throttling.periodMicros;
    const std::int64_t runtime = throttling.runtimeMicros;
    if (runtime < 0 || period <= 0 || runtime >= period)
        return;
    const std::int64_t allowed = runtime - ceilDiv(period - runtime, 8);
    if (allowed < 2 * kLongestSlice) {
        // Next to no time for real-time threads: a little of it, then a
        // period's rest.
        m_slice = std::max<std::int64_t>(1, runtime / 4);
        m_break = period;
        return;
    }
    // The longest slice that short breaks allow, else the longest slice
    // and the shortest break that it needs.
    std::int64_t low = 0, high = kLongestSlice;
    while (low < high) {
        const std::int64_t middle = (low + high + 1) / 2;
        if (mostSpunIn(period, middle, kShortBreak) <= allowed)
            low = middle;
        else
            high = middle - 1;
    }
    if (low >= kShortestSlice) {
        m_slice = low;
        m_break = kShortBreak;
        return;
    }
    m_slice = kLongestSlice;
    low = kShortBreak;
    high = period;
    while (low < high) {
        const std::int64_t middle = (low + high) / 2;
        if (mostSpunIn(period, m_slice, middle) <= allowed)
            high = middle;
        else
            low = middle + 1;
    }
    m_break = low;
}

bool SpinBudget::due(std::int64_t nowMicros)
{
    if (m_slice == 0)
        return false;
    if (nowMicros < m_resumeAt)
        return true;
    if (!m_sliceFrom) {
        m_sliceFrom = nowMicros;
        return false;
    }
    if (nowMicros - *m_sliceFrom < m_slice)
        return false;
    m_resumeAt = nowMicros + m_break;
    // A break that runs late is rest too; one that ends early is still due.
    m_sliceFrom = m_resumeAt;
    return true;
}

void SpinBudget::slept(std::int64_t fromMicros, std::int64_t toMicros)
{
    if (m_slice == 0 || toMicros - fromMicros < m_break)
        return;
    if (!m_sliceFrom || *m_sliceFrom < toMicros)
        m_sliceFrom = toMicros;
    m_resumeAt = std::min(m_resumeAt, toMicros);
}

} // namespace pinlamp::acquisition
