#include "cli/engines/latency.h"

#include "acquisition/acquisition.h"

#include "cli/engines/port_restorer.h"

#include <algorithm>
#include <optional>

namespace pinlamp::cli {

namespace {

// How long a written level may take to read back before the write counts
// as unanswered: far beyond any port, short enough not to hold a period up
// for long.
constexpr Nanoseconds kLongestReadback = std::chrono::milliseconds(1);

} // namespace

LatencyStats::LatencyStats() : m_bins(kBins, 0) {}

void LatencyStats::add(Nanoseconds duration)
{
    duration = std::max(duration, Nanoseconds(0));
    const auto bin = static_cast<std::size_t>(duration.count() / 100);
    if (bin < kBins)
        ++m_bins[bin];
    else
        ++m_beyond;
    m_longest = std::max(m_longest, duration);
    ++m_count;
}

double LatencyStats::percentileMicros(double fraction) const
{
    if (m_count == 0)
        return 0.0;
    const auto wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(m_count) + 0.999999);
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < kBins; ++bin) {
        seen += m_bins[bin];
        if (seen >= wanted)
            return static_cast<double>(bin) / 10.0;
    }
    return maxMicros();
}

std::vector<std::uint64_t> LatencyStats::histogram() const
{
    std::vector<std::uint64_t> counts(kHistogramEdges.size(), 0);
    std::size_t range = 0;
    for (std::size_t bin = 0; bin < kBins; ++bin) {
        const double micros = static_cast<double>(bin) / 10.0;
        while (range + 1 < kHistogramEdges.size() && micros >= kHistogramEdges[range + 1])
            ++range;
        counts[range] += m_bins[bin];
    }
    counts.back() += m_beyond;
    return counts;
}

LatencyVerdict latencyVerdict(const LatencyRun &run, Nanoseconds limit)
{
    if (run.lateness.count() == 0)
        return LatencyVerdict::NothingMeasured;
    if (run.lateness.longest() > limit)
        return LatencyVerdict::Beyond;
    return run.stopped ? LatencyVerdict::Unknown : LatencyVerdict::Within;
}

namespace {

enum class Readback { Answered, Unanswered, Untimed, PortLost, Stopped };

// Watches Error for `wanted` from the write that began at `writtenNanos`,
// with the acquisition every instrument reads through, for as long as a
// readback may take. The level came back, for certain, by the end of the
// first read that saw it: that is the time given. A break in the watch
// longer than the acquisition's resolution (before the first read too)
// leaves the write untimed, as it may leave a level that came and went
// unseen.
Readback watchReadback(ports::Port &port, ports::Clock &clock, std::int64_t writtenNanos,
                       bool wanted, const std::atomic<bool> &stop, Nanoseconds &took)
{
    acquisition::Limits limits;
    limits.durationMicros = std::chrono::duration_cast<std::chrono::microseconds>(kLongestReadback).count();
    acquisition::Acquisition watch(port, acquisition::kStatus, limits, stop, clock);
    const std::int64_t written = writtenNanos / 1000;
    acquisition::Sample sample;
    bool first = true;
    while (watch.next(sample)) {
        if (first && sample.after - written > watch.resolution())
            return Readback::Untimed;
        first = false;
        if (watch.unseen().spans > 0 || sample.unseenFrom)
            return Readback::Untimed;
        if (((sample.status & kLoopbackStatusBit) != 0) == wanted) {
            took = Nanoseconds(sample.afterNanos - writtenNanos);
            return Readback::Answered;
        }
    }
    switch (watch.end()) {
    case acquisition::End::PortFailed: return Readback::PortLost;
    case acquisition::End::Stopped: return Readback::Stopped;
    default: break;
    }
    std::optional<acquisition::Span> tail;
    watch.close(tail);
    if (first || watch.unseen().spans > 0)
        return Readback::Untimed;
    return Readback::Unanswered;
}

} // namespace

LatencyRun measureLatency(ports::Port &port, const LatencyOptions &options, ports::Clock &clock,
                          LatencyWaits &waits)
{
    static const std::atomic<bool> kNeverStopped{false};
    const std::atomic<bool> &stop = options.stop ? *options.stop : kNeverStopped;
    LatencyRun run;
    // Control is written, and put back, only when the lines had to be made
    // outputs: otherwise the data register is the one written.
    std::optional<PortRestorer> restorer;
    std::uint8_t found = 0;
    if (options.makeOutputs) {
        restorer.emplace(port);
        if (!restorer->saved()) {
            run.portLost = true;
            return run;
        }
        found = restorer->data();
        if (!restorer->makeDataOutputs()) {
            run.portLost = true;
            run.restored = restorer->restore();
            return run;
        }
    } else if (!port.read(ports::Register::Data, found)) {
        run.portLost = true;
        return run;
    }
    const std::int64_t period = options.period.count();
    const std::int64_t start = clock.nanos();
    const std::int64_t end = start + options.duration.count();
    for (std::uint64_t slot = 1;; ++slot) {
        const std::int64_t deadline = start + period * static_cast<std::int64_t>(slot);
        if (deadline > end)
            break;
        if (!waits.until(deadline, options.stop)) {
            run.stopped = true;
            break;
        }
        const std::int64_t woke = clock.nanos();
        run.lateness.add(Nanoseconds(woke - deadline));
        ++run.wakeups;
        const bool flipped = options.loopback && (run.wakeups & 1);
        const std::uint8_t value = flipped ? found ^ kLoopbackDataBit : found;
        const bool wanted = (value & kLoopbackDataBit) != 0;
        // A level already there before the write is no answer to it: an
        // input that floats high, or is stuck, would otherwise pass for a
        // wire every other time.
        bool already = false;
        if (options.loopback) {
            std::uint8_t status = 0;
            if (!port.read(ports::Register::Status, status)) {
                run.portLost = true;
                break;
            }
            already = ((status & kLoopbackStatusBit) != 0) == wanted;
        }
        const std::int64_t before = clock.nanos();
        if (!port.write(ports::Register::Data, value)) {
            run.portLost = true;
            break;
        }
        run.write.add(Nanoseconds(clock.nanos() - before));
        if (options.loopback && already) {
            ++run.unanswered;
        } else if (options.loopback) {
            Nanoseconds took{0};
            switch (watchReadback(port, clock, before, wanted, stop, took)) {
            case Readback::Answered: run.readback.add(took); break;
            case Readback::Unanswered: ++run.unanswered; break;
            case Readback::Untimed: ++run.untimed; break;
            case Readback::PortLost: run.portLost = true; break;
            case Readback::Stopped: run.stopped = true; break;
            }
            if (run.portLost || run.stopped)
                break;
        }
        // Times lost to a long hold-up are skipped, not made up in a burst.
        const std::int64_t behind = clock.nanos() - deadline;
        if (behind > period) {
            const auto lost = static_cast<std::uint64_t>(behind / period);
            run.skipped += lost;
            slot += lost;
        }
    }
    run.elapsed = run.stopped || run.portLost
                      ? std::min(Nanoseconds(clock.nanos() - start), options.duration)
                      : options.duration;
    run.restored = restorer ? restorer->restore() : port.write(ports::Register::Data, found);
    return run;
}

} // namespace pinlamp::cli
