#include "cli/engines/watch_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace pinlamp::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Reading the clock costs a good part of a port access on some systems:
// when nothing changes, the time limit is looked at every so many samples.
constexpr std::uint64_t kSamplesPerClockCheck = 16;

constexpr std::uint64_t kFlushMicros = 1000000;
// How often a quiet watch looks whether its reader is still there: twice a
// second, so that it ends within a second of the reader going.
constexpr std::uint64_t kLookMicros = 500000;

// A sleep is cut into slices so that a stop request is seen soon.
constexpr auto kLongestSleep = std::chrono::milliseconds(50);

struct LineBits {
    std::uint16_t mask; // the line's bit in the sample
    bool inverted;
};

// The levels at the pins, one bit per line, from a sample.
class LevelDecoder {
public:
    explicit LevelDecoder(const std::vector<const Line *> &lines)
    {
        for (const Line *line : lines) {
            const pinout::Pin &pin = pinOf(*line);
            const int shift = pin.reg == pinout::Register::Data ? 8 : 0;
            m_bits.push_back({static_cast<std::uint16_t>(1u << (pin.bit + shift)), pin.inverted});
            m_relevant = static_cast<std::uint16_t>(m_relevant | m_bits.back().mask);
        }
    }
    std::uint16_t relevant() const { return m_relevant; }
    std::uint32_t levels(std::uint16_t sample) const
    {
        std::uint32_t levels = 0;
        for (std::size_t i = 0; i < m_bits.size(); ++i) {
            if (((sample & m_bits[i].mask) != 0) != m_bits[i].inverted)
                levels |= 1u << i;
        }
        return levels;
    }

private:
    std::vector<LineBits> m_bits;
    std::uint16_t m_relevant = 0;
};

class SteadyWatchClock : public WatchClock {
public:
    std::uint64_t micros() override
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
                .count());
    }
    bool sleepUntil(std::uint64_t micros, const std::atomic<bool> &stop) override
    {
        const Clock::time_point when{std::chrono::duration_cast<Clock::duration>(
            std::chrono::microseconds(static_cast<std::int64_t>(micros)))};
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return false;
            const auto now = Clock::now();
            if (now >= when)
                return true;
            std::this_thread::sleep_for(std::min<Clock::duration>(when - now, kLongestSleep));
        }
    }
};

} // namespace

WatchClock &steadyWatchClock()
{
    static SteadyWatchClock clock;
    return clock;
}

std::vector<const Line *> watchedLines(bool dataLinesAreInputs)
{
    std::vector<const Line *> lines;
    for (const Line &line : kLines) {
        const pinout::Direction direction = pinOf(line).direction;
        if (direction == pinout::Direction::Input ||
            (dataLinesAreInputs && direction == pinout::Direction::Bidirectional))
            lines.push_back(&line);
    }
    return lines;
}

WatchResult watch(Sampler &sampler, const std::vector<const Line *> &lines, TraceWriter &writer,
                  Sink &sink, const WatchLimits &limits, const std::atomic<bool> &stop,
                  WatchClock &clock)
{
    const LevelDecoder decoder(lines);
    const std::uint16_t relevant = decoder.relevant();
    const std::uint64_t maxChanges = limits.changes.value_or(UINT64_MAX);
    const std::uint64_t maxSamples = limits.samples.value_or(UINT64_MAX);
    const std::uint64_t deadline = limits.durationMicros.value_or(UINT64_MAX);
    const std::uint64_t interval = limits.intervalMicros;
    // With an interval the clock is read for every sample anyway.
    const std::uint64_t clockCheck = interval ? 1 : kSamplesPerClockCheck;

    WatchResult result;
    const std::uint64_t start = clock.micros();
    const auto elapsed = [&] { return clock.micros() - start; };
    std::uint16_t last = 0;
    if (!sampler.sample(last)) {
        result.portFailed = true;
        return result;
    }
    last &= relevant;
    result.samples = 1;
    writer.begin(lines, decoder.levels(last));
    // The start at once, then a change at most about a second late: a
    // reader that follows the output sees it grow, and a crash loses little
    // (a record file's part stays beside the file).
    sink.flush();
    std::uint64_t lastFlush = 0;
    std::uint64_t lastLook = 0;
    bool unflushed = false;
    // Flushes when a change has waited unwritten since a flush a second or
    // more ago, and otherwise looks twice a second whether the reader has
    // gone, so that a watch whose inputs are quiet ends all the same when
    // nobody reads it; false when the sink failed. The clock is looked at
    // often enough for that: every few samples, or at every sample of an
    // interval, and twice a second during a long one.
    const auto keepUp = [&](std::uint64_t now) {
        if (unflushed && now - lastFlush >= kFlushMicros) {
            unflushed = false;
            lastFlush = now;
            if (sink.flush())
                result.written = result.changes;
        } else if (now - lastLook >= kLookMicros) {
            lastLook = now;
            sink.checkReader();
        }
        return !sink.failed();
    };
    // Sleeps until `when` from the start, half a second at a time; false
    // when a stop came first or the sink failed.
    const auto sleepUntil = [&](std::uint64_t when) {
        for (;;) {
            const std::uint64_t now = elapsed();
            if (!keepUp(now))
                return false;
            const std::uint64_t until = std::min(when, now + kLookMicros);
            if (!clock.sleepUntil(start + until, stop))
                return false;
            if (until == when)
                return true;
        }
    };

    std::uint64_t nextTick = 0;
    std::uint64_t untilClockCheck = clockCheck;
    while (result.samples < maxSamples && !stop.load(std::memory_order_relaxed)) {
        if (interval) {
            nextTick += interval;
            const std::uint64_t now = elapsed();
            // Ticks already past are skipped, not made up for.
            if (nextTick + interval < now)
                nextTick = now;
            if (nextTick >= deadline) {
                sleepUntil(deadline);
                break;
            }
            if (!sleepUntil(nextTick))
                break;
        }
        std::uint16_t sample = 0;
        if (!sampler.sample(sample)) [[unlikely]] {
            result.portFailed = true;
            break;
        }
        ++result.samples;
        sample &= relevant;
        if (sample != last) [[unlikely]] {
            const std::uint64_t now = elapsed();
            if (now >= deadline)
                break;
            writer.change(now, decoder.levels(last), decoder.levels(sample));
            last = sample;
            unflushed = true;
            ++result.changes;
            if (!keepUp(now) || result.changes >= maxChanges)
                break;
        }
        if (--untilClockCheck == 0) {
            untilClockCheck = clockCheck;
            const std::uint64_t now = elapsed();
            if (now >= deadline || !keepUp(now))
                break;
        }
    }
    result.elapsedMicros = elapsed();
    writer.end(std::min(result.elapsedMicros, deadline));
    return result;
}

} // namespace pinlamp::cli
