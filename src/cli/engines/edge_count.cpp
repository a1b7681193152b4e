#include "cli/engines/edge_count.h"

namespace pinlamp::cli {

namespace {

// Taking the interrupt count is a system call or two: often enough that a
// count does not overflow between looks, rarely enough to cost the poll
// little.
constexpr std::uint64_t kSamplesPerInterruptLook = 256;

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
    std::uint64_t previous = clock.micros() - start;
    last &= relevant;
    for (Tracked &line : tracked)
        line.high = ((last & line.mask) != 0) != line.inverted;
    result.samples = 1;
    takeInterrupts();
    std::uint64_t untilInterruptLook = kSamplesPerInterruptLook;

    while (result.samples < maxSamples && !stop.load(std::memory_order_relaxed)) {
        std::uint16_t sample = 0;
        if (!sampler.sample(sample)) [[unlikely]] {
            result.portFailed = true;
            break;
        }
        const std::uint64_t now = clock.micros() - start;
        // What was seen after the duration is left out, as watch leaves it.
        if (now > deadline)
            break;
        ++result.samples;
        result.longestGapMicros = std::max(result.longestGapMicros, now - previous);
        previous = now;
        sample &= relevant;
        if (sample != last) [[unlikely]] {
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
        if (interrupts && --untilInterruptLook == 0) {
            untilInterruptLook = kSamplesPerInterruptLook;
            takeInterrupts();
        }
    }
    result.elapsedMicros = std::min(clock.micros() - start, deadline);
    takeInterrupts();
    return result;
}

} // namespace pinlamp::cli
