#include "cli/engines/latency.h"

#include "cli/engines/port_restorer.h"
#include "pinout/pinout.h"

#include <algorithm>
#include <optional>

namespace pinlamp::cli {

namespace {

constexpr std::uint8_t kDirectionMask = 1u << pinout::kDirectionBit;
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

LatencyRun measureLatency(ports::Port &port, const LatencyOptions &options, LatencyClock &clock)
{
    using Clock = LatencyClock::Clock;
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
        if ((restorer->control() & kDirectionMask) &&
            !port.write(ports::Register::Control, restorer->control() & ~kDirectionMask)) {
            run.portLost = true;
            run.restored = restorer->restore();
            return run;
        }
    } else if (!port.read(ports::Register::Data, found)) {
        run.portLost = true;
        return run;
    }
    const Clock::time_point start = clock.now();
    const Clock::time_point end = start + options.duration;
    for (std::uint64_t slot = 1;; ++slot) {
        const Clock::time_point deadline = start + options.period * static_cast<long long>(slot);
        if (deadline > end)
            break;
        if (!clock.waitUntil(deadline, options.stop)) {
            run.stopped = true;
            break;
        }
        const Clock::time_point woke = clock.now();
        run.lateness.add(woke - deadline);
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
        const Clock::time_point before = clock.now();
        if (!port.write(ports::Register::Data, value)) {
            run.portLost = true;
            break;
        }
        run.write.add(clock.now() - before);
        if (options.loopback && already) {
            ++run.unanswered;
        } else if (options.loopback) {
            bool answered = false;
            for (;;) {
                std::uint8_t status = 0;
                if (!port.read(ports::Register::Status, status)) {
                    run.portLost = true;
                    break;
                }
                const Clock::time_point seen = clock.now();
                if (((status & kLoopbackStatusBit) != 0) == wanted) {
                    run.readback.add(seen - before);
                    answered = true;
                    break;
                }
                if (seen - before > kLongestReadback)
                    break;
            }
            if (run.portLost)
                break;
            run.unanswered += answered ? 0 : 1;
        }
        // Times lost to a long hold-up are skipped, not made up in a burst.
        const auto behind = clock.now() - deadline;
        if (behind > options.period) {
            const auto lost = static_cast<std::uint64_t>(behind / options.period);
            run.skipped += lost;
            slot += lost;
        }
    }
    run.elapsed = run.stopped || run.portLost
                      ? std::min(std::chrono::duration_cast<Nanoseconds>(clock.now() - start),
                                 options.duration)
                      : options.duration;
    run.restored = restorer ? restorer->restore() : port.write(ports::Register::Data, found);
    return run;
}

} // namespace pinlamp::cli
