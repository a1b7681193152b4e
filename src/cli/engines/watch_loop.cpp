#include "cli/engines/watch_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace pinlamp::cli {

namespace {

constexpr std::uint64_t kFlushMicros = 1000000;
// How often a quiet watch looks whether its reader is still there: twice a
// second, so that it ends within a second of the reader going.
constexpr std::uint64_t kLookMicros = 500000;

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

} // namespace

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

unsigned registersOf(const std::vector<const Line *> &lines)
{
    unsigned registers = 0;
    for (const Line *line : lines)
        registers |= pinOf(*line).reg == pinout::Register::Data ? acquisition::kData : acquisition::kStatus;
    return registers ? registers : acquisition::kStatus;
}

acquisition::Limits acquisitionLimits(const WatchLimits &limits)
{
    acquisition::Limits out;
    if (limits.durationMicros)
        out.durationMicros = static_cast<std::int64_t>(*limits.durationMicros);
    out.samples = limits.samples;
    out.intervalMicros = static_cast<std::int64_t>(limits.intervalMicros);
    out.realtime = limits.realtime;
    return out;
}

WatchResult watch(ports::Port &port, const std::vector<const Line *> &lines, TraceWriter &writer,
                  Sink &sink, const WatchLimits &limits, const std::atomic<bool> &stop)
{
    acquisition::Acquisition acquisition(port, registersOf(lines), acquisitionLimits(limits), stop);
    return watch(acquisition, lines, writer, sink, limits.changes);
}

WatchResult watch(acquisition::Acquisition &acquisition, const std::vector<const Line *> &lines,
                  TraceWriter &writer, Sink &sink, std::optional<std::uint64_t> maxChanges)
{
    const LevelDecoder decoder(lines);
    const std::uint16_t relevant = decoder.relevant();
    const std::uint64_t changeLimit = maxChanges.value_or(UINT64_MAX);

    WatchResult result;
    result.resolutionMicros = acquisition.resolution();
    acquisition::Sample sample;
    if (!acquisition.next(sample)) {
        result.portFailed = acquisition.end() == acquisition::End::PortFailed;
        return result;
    }
    const std::int64_t start = acquisition.start();
    const auto since = [start](std::int64_t micros) {
        return static_cast<std::uint64_t>(std::max<std::int64_t>(0, micros - start));
    };
    std::uint16_t last = sample.inputs() & relevant;
    writer.begin(lines, decoder.levels(last));
    // The start at once, then a change at most about a second late: a
    // reader that follows the output sees it grow, and a crash loses little
    // (a record file's part stays beside the file).
    sink.flush();
    std::int64_t lastFlush = start;
    std::int64_t lastLook = start;
    bool unflushed = false;
    // Flushes when a change has waited unwritten since a flush a second or
    // more ago, and otherwise looks twice a second whether the reader has
    // gone, so that a watch whose inputs are quiet ends all the same when
    // nobody reads it; false when the sink failed.
    const auto keepUp = [&](std::int64_t now) {
        if (unflushed && now - lastFlush >= static_cast<std::int64_t>(kFlushMicros)) {
            unflushed = false;
            lastFlush = now;
            if (sink.flush())
                result.written = result.changes;
        } else if (now - lastLook >= static_cast<std::int64_t>(kLookMicros)) {
            lastLook = now;
            sink.checkReader();
        }
        return !sink.failed();
    };

    // A long interval is slept in slices, between which the sink is
    // looked after all the same.
    acquisition.whileAsleep([&](std::int64_t now) { return keepUp(now); });
    // The unseen span open, from when.
    bool unseenOpen = false;
    std::int64_t unseenFrom = 0;
    while (acquisition.next(sample)) {
        if (sample.unseenFrom) [[unlikely]] {
            unseenOpen = true;
            unseenFrom = *sample.unseenFrom;
            writer.unseenBegins(since(unseenFrom));
        } else if (sample.unseenTo) [[unlikely]] {
            writer.unseenEnds(since(unseenFrom), since(*sample.unseenTo));
            unseenOpen = false;
        }
        const std::uint16_t inputs = sample.inputs() & relevant;
        if (inputs != last) [[unlikely]] {
            writer.change(since(sample.after), decoder.levels(last), decoder.levels(inputs));
            last = inputs;
            unflushed = true;
            ++result.changes;
            if (result.changes >= changeLimit) {
                acquisition.finish();
                break;
            }
        }
        // The clock is read at every sample: the sink is looked after by
        // the same stamps.
        if (sample.after - lastLook >= static_cast<std::int64_t>(kLookMicros) ||
            (unflushed && sample.after - lastFlush >= static_cast<std::int64_t>(kFlushMicros))) [[unlikely]] {
            if (!keepUp(sample.after)) {
                acquisition.finish();
                break;
            }
        }
    }
    result.portFailed = acquisition.end() == acquisition::End::PortFailed;
    std::optional<acquisition::Span> tail;
    const std::int64_t end = acquisition.close(tail);
    if (tail) {
        if (!unseenOpen)
            writer.unseenBegins(since(tail->from));
        writer.unseenEnds(since(tail->from), since(tail->to));
    }
    result.samples = acquisition.samples();
    result.elapsedMicros = since(end);
    result.unseen = acquisition.unseen();
    writer.end(result.elapsedMicros);
    return result;
}

} // namespace pinlamp::cli
