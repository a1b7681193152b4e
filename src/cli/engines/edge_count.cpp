/*
 * Turns a stream of port samples into edge counts, periods and pulse widths for each line. The
 * first countEdges builds an acquisition from the limits and hands it to the second, which does
 * the work. There the first sample sets the starting levels, each later one is compared with the
 * sample before it, and closing the acquisition gives the totals. The tracked state and the
 * results share one index, the order of the lines given.
 */
#include "cli/engines/edge_count.h"

#include "cli/engines/watch_loop.h"

#include <algorithm>

namespace pinlamp::cli {

namespace {

// Taking the interrupt count is a system call or two: often enough that a
// count does not overflow between looks, rarely enough to cost the poll
// little.
constexpr std::uint64_t kSamplesPerInterruptLook = 256;

// What is remembered of one line between samples. The mask picks its bit out of the 16-bit inputs,
// and `high` is the level after undoing the pin's inversion.
struct Tracked {
    std::uint16_t mask;
    bool inverted;
    bool high = false;
    // The last edges seen whole, each with the interval it was known in.
    std::optional<std::int64_t> lastRise;
    std::optional<std::int64_t> lastFall;
    std::int64_t riseUncertainty = 0;
    std::int64_t fallUncertainty = 0;
};

// Adds one duration to a spread and widens the line's uncertainty. That figure is shared by its
// periods, highs and lows, so it is the widest of them all.
void measure(EdgeStats &stats, Spread &spread, std::int64_t from, std::int64_t to,
             std::int64_t uncertainty)
{
    spread.add(static_cast<std::uint64_t>(to - from));
    stats.uncertaintyMicros = std::max(stats.uncertaintyMicros, static_cast<std::uint64_t>(uncertainty));
}

} // namespace

std::optional<double> EdgeStats::rateHz() const
{
    // A mean of 0, from edges with equal times, would divide by zero. A mean of 1000 us gives 1000
    // Hz.
    if (period.count == 0 || period.mean() <= 0)
        return std::nullopt;
    return 1e6 / period.mean();
}

CountResult countEdges(ports::Port &port, const std::vector<const Line *> &lines,
                       const CountLimits &limits, const std::atomic<bool> &stop,
                       InterruptCounter *interrupts)
{
    acquisition::Limits taken;
    if (limits.durationMicros)
        taken.durationMicros = static_cast<std::int64_t>(*limits.durationMicros);
    taken.samples = limits.samples;
    taken.realtime = limits.realtime;
    acquisition::Acquisition acquisition(port, registersOf(lines), taken, stop);
    return countEdges(acquisition, lines, interrupts);
}

CountResult countEdges(acquisition::Acquisition &acquisition, const std::vector<const Line *> &lines,
                       InterruptCounter *interrupts)
{
    CountResult result;
    result.lines.resize(lines.size());
    result.resolutionMicros = acquisition.resolution();
    std::vector<Tracked> tracked;
    std::uint16_t relevant = 0;
    for (const Line *line : lines) {
        const pinout::Pin &pin = pinOf(*line);
        // Data bits sit in the upper byte of the sample's inputs and the other registers' bits in
        // the lower: data bit 3 gets the mask 0x0800, bit 3 elsewhere 0x0008.
        const int shift = pin.reg == pinout::Register::Data ? 8 : 0;
        tracked.push_back({static_cast<std::uint16_t>(1u << (pin.bit + shift)), pin.inverted, false,
                           std::nullopt, std::nullopt, 0, 0});
        relevant = static_cast<std::uint16_t>(relevant | tracked.back().mask);
    }
    // After a first failure the counter is not asked again, and the count keeps what was taken
    // until then.
    const auto takeInterrupts = [&] {
        if (interrupts && !result.interruptsFailed && !interrupts->take(result.interrupts))
            result.interruptsFailed = true;
    };

    acquisition::Sample sample;
    // Without a first sample there is no level to compare with, so the lines keep their zero
    // counts.
    if (!acquisition.next(sample)) {
        result.portFailed = acquisition.end() == acquisition::End::PortFailed;
        return result;
    }
    result.start = acquisition.start();
    // Levels found here are no edges: a line that is already high counts its first rise only after
    // a fall.
    std::uint16_t last = sample.inputs() & relevant;
    for (Tracked &line : tracked)
        line.high = ((last & line.mask) != 0) != line.inverted;
    takeInterrupts();
    std::uint64_t untilInterruptLook = kSamplesPerInterruptLook;
    std::int64_t longestGap = 0;
    bool unseen = false;

    while (acquisition.next(sample)) {
        // An edge seen in this sample lies somewhere in this span, so it is also the edge's
        // uncertainty.
        const std::int64_t gap = sample.after - sample.edgeFrom;
        longestGap = std::max(longestGap, gap);
        // The flag holds from a sample with `unseenFrom` until one with `unseenTo` alone; a sample
        // that has both leaves it set.
        if (sample.unseenFrom) [[unlikely]]
            unseen = true;
        else if (sample.unseenTo) [[unlikely]]
            unseen = false;
        if (unseen) [[unlikely]] {
            // What came before this gap cannot be measured against what
            // comes after it.
            for (Tracked &line : tracked)
                line.lastRise = line.lastFall = std::nullopt;
        }
        const std::uint16_t inputs = sample.inputs() & relevant;
        // Changes on lines not asked for are masked out already, so most of the work is skipped
        // while the watched ones are still.
        if (inputs != last) [[unlikely]] {
            const std::int64_t now = sample.after;
            for (std::size_t i = 0; i < tracked.size(); ++i) {
                Tracked &line = tracked[i];
                const bool high = ((inputs & line.mask) != 0) != line.inverted;
                if (high == line.high)
                    continue;
                line.high = high;
                EdgeStats &stats = result.lines[i];
                if (high) {
                    // A line that rises at 1000, falls at 1400 and rises at 2000 us gets a high of
                    // 400, a low of 600 and a period of 1000. The old rise must be measured before
                    // it is overwritten below.
                    ++stats.rising;
                    if (line.lastRise)
                        measure(stats, stats.period, *line.lastRise, now,
                                std::max(gap, line.riseUncertainty));
                    if (line.lastFall)
                        measure(stats, stats.low, *line.lastFall, now,
                                std::max(gap, line.fallUncertainty));
                    // An edge out of an unseen gap is counted, not timed.
                    line.lastRise = unseen ? std::nullopt : std::optional<std::int64_t>(now);
                    line.riseUncertainty = gap;
                } else {
                    ++stats.falling;
                    // The rise is kept after this, since the next rise still needs it for the
                    // period.
                    if (line.lastRise)
                        measure(stats, stats.high, *line.lastRise, now,
                                std::max(gap, line.riseUncertainty));
                    line.lastFall = unseen ? std::nullopt : std::optional<std::int64_t>(now);
                    line.fallUncertainty = gap;
                }
            }
            last = inputs;
        }
        // The countdown runs only with a counter, and starts again at 256 after each look.
        if (interrupts && --untilInterruptLook == 0) {
            untilInterruptLook = kSamplesPerInterruptLook;
            takeInterrupts();
        }
    }
    result.portFailed = acquisition.end() == acquisition::End::PortFailed;
    std::optional<acquisition::Span> tail;
    // Closing gives the end time that the elapsed time is taken from, on the same scale as the
    // start.
    const std::int64_t end = acquisition.close(tail);
    result.samples = acquisition.samples();
    result.elapsedMicros = static_cast<std::uint64_t>(end - result.start);
    result.longestGapMicros = static_cast<std::uint64_t>(longestGap);
    result.unseen = acquisition.unseen();
    // Picks up the interrupts that came after the last look in the loop.
    takeInterrupts();
    return result;
}

} // namespace pinlamp::cli
