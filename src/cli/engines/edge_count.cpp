#include "cli/engines/edge_count.h"

#include <array>
#include <cmath>

namespace pinlamp::cli {

namespace {

// Taking the interrupt count is a system call or two: often enough that a
// count does not overflow between looks, rarely enough to cost the poll
// little.
constexpr std::uint64_t kSamplesPerInterruptLook = 256;
// Reading the clock costs a tenth of a port access on some machines: it is
// read at every change, and else every few samples. An edge is timed by
// the sample that saw it all the same, and the longest gap between two
// samples is what a span of them took beyond their quickest pace.
constexpr std::size_t kSamplesPerClockLook = 4;

struct Tracked {
    std::uint16_t mask;
    bool inverted;
    bool high = false;
    std::optional<std::uint64_t> lastRise;
    std::optional<std::uint64_t> lastFall;
};

} // namespace

double EdgeStats::rateHz(std::uint64_t elapsedMicros) const
{
    if (period.count > 0)
        return 1e6 / period.mean();
    if (elapsedMicros == 0)
        return 0.0;
    return static_cast<double>(rising) * 1e6 / static_cast<double>(elapsedMicros);
}

CountResult countEdges(Sampler &sampler, const std::vector<const Line *> &lines,
                       const CountLimits &limits, const std::atomic<bool> &stop, WatchClock &clock,
                       InterruptCounter *interrupts)
{
    CountResult result;
    result.lines.resize(lines.size());
    std::vector<Tracked> tracked;
    std::uint16_t relevant = 0;
    for (const Line *line : lines) {
        const pinout::Pin &pin = pinOf(*line);
        const int shift = pin.reg == pinout::Register::Data ? 8 : 0;
        Tracked each{static_cast<std::uint16_t>(1u << (pin.bit + shift)), pin.inverted, false, {}, {}};
        tracked.push_back(each);
        relevant = static_cast<std::uint16_t>(relevant | tracked.back().mask);
    }
    const std::uint64_t deadline = limits.durationMicros.value_or(UINT64_MAX);
    const std::uint64_t maxSamples = limits.samples.value_or(UINT64_MAX);
    const auto takeInterrupts = [&] {
        if (interrupts && !result.interruptsFailed && !interrupts->take(result.interrupts))
            result.interruptsFailed = true;
    };

    const std::uint64_t start = clock.micros();
    std::uint16_t last = 0;
    if (!sampler.sample(last)) {
        result.portFailed = true;
        return result;
    }
    std::uint64_t lastLook = clock.micros() - start;
    last &= relevant;
    for (Tracked &line : tracked)
        line.high = ((last & line.mask) != 0) != line.inverted;
    result.samples = 1;
    takeInterrupts();
    std::uint64_t untilInterruptLook = kSamplesPerInterruptLook;
    // The longest span between two looks at the clock, by how many samples
    // it held, and the shortest time a sample took.
    std::array<std::uint64_t, kSamplesPerClockLook + 1> longestSpan{};
    double quickestSample = 1e300;
    std::size_t sinceLook = 0;
    // A span of samples ends at a look at the clock, which counts them.
    const auto look = [&](std::uint64_t now) {
        const std::uint64_t span = now - lastLook;
        longestSpan[sinceLook] = std::max(longestSpan[sinceLook], span);
        quickestSample = std::min(quickestSample,
                                  static_cast<double>(span) / static_cast<double>(sinceLook));
        result.samples += sinceLook;
        lastLook = now;
        sinceLook = 0;
    };
    bool late = false;

    while (result.samples + sinceLook < maxSamples && !stop.load(std::memory_order_relaxed)) {
        std::uint16_t sample = 0;
        if (!sampler.sample(sample)) [[unlikely]] {
            result.portFailed = true;
            break;
        }
        ++sinceLook;
        sample &= relevant;
        const bool changed = sample != last;
        if (!changed && sinceLook < kSamplesPerClockLook) [[likely]]
            continue;
        const std::uint64_t now = clock.micros() - start;
        // What was seen after the duration is left out, as watch leaves it.
        if (now > deadline) {
            late = true;
            break;
        }
        look(now);
        if (changed) [[unlikely]] {
            for (std::size_t i = 0; i < tracked.size(); ++i) {
                Tracked &line = tracked[i];
                const bool high = ((sample & line.mask) != 0) != line.inverted;
                if (high == line.high)
                    continue;
                line.high = high;
                EdgeStats &stats = result.lines[i];
                if (high) {
                    ++stats.rising;
                    if (line.lastRise)
                        stats.period.add(now - *line.lastRise);
                    if (line.lastFall)
                        stats.low.add(now - *line.lastFall);
                    line.lastRise = now;
                } else {
                    ++stats.falling;
                    if (line.lastRise)
                        stats.high.add(now - *line.lastRise);
                    line.lastFall = now;
                }
            }
            last = sample;
        }
        if (interrupts && untilInterruptLook <= kSamplesPerClockLook) {
            untilInterruptLook = kSamplesPerInterruptLook;
            takeInterrupts();
        } else if (interrupts) {
            untilInterruptLook -= kSamplesPerClockLook;
        }
    }
    if (sinceLook > 0 && !late) {
        const std::uint64_t now = clock.micros() - start;
        if (now <= deadline)
            look(now);
    }
    // Within a span, every sample but the longest took at least the
    // quickest time a sample ever took: the rest is the longest gap.
    for (std::size_t held = 1; held <= kSamplesPerClockLook; ++held) {
        if (longestSpan[held] == 0)
            continue;
        const double gap = static_cast<double>(longestSpan[held]) -
                           static_cast<double>(held - 1) * quickestSample;
        result.longestGapMicros =
            std::max(result.longestGapMicros, static_cast<std::uint64_t>(std::max(0.0, std::round(gap))));
    }
    result.elapsedMicros = std::min(clock.micros() - start, deadline);
    takeInterrupts();
    return result;
}

} // namespace pinlamp::cli
