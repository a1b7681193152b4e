#include "cli/engines/generators.h"

#include "ports/port.h"
#include "pinout/pinout.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace pinlamp::cli {

namespace {

using Clock = DeadlineWaiter::Clock;

constexpr auto kGiveUpAfter = std::chrono::milliseconds(100);

// Steps `count` times (for ever when 0) on a fixed grid of slots, and times
// the steps from one first change to the next. A step that the system held
// back comes late; the steps after it come a little closer together (by a
// fiftieth of the interval at most) until the grid is met again. That keeps
// the mean rate over a run, and only the late step itself is far off: a
// quick catch-up would add a short step for every long one. Slots lost to a
// long hold-up (the program stopped, the machine asleep) are dropped and
// counted instead.
GeneratorRun runSchedule(Nanoseconds interval, std::uint64_t count, const std::atomic<bool> *stop,
                         DeadlineWaiter &waiter,
                         const std::function<bool(std::uint64_t, Clock::time_point &)> &step)
{
    GeneratorRun run{false, false, false, 0, 0, TimingStats(interval)};
    const Nanoseconds closest = interval - interval / 50;
    const Clock::time_point start = waiter.now();
    long long slot = 0;
    Clock::time_point previous{};
    for (std::uint64_t index = 0; count == 0 || index < count; ++index) {
        Clock::time_point when = start + interval * slot;
        if (run.steps > 0)
            when = std::max(when, previous + closest);
        if (!waiter.waitUntil(when, stop)) {
            run.stopped = true;
            break;
        }
        Clock::time_point edge{};
        if (!step(index, edge)) {
            run.portLost = !(stop && stop->load());
            run.stopped = !run.portLost;
            break;
        }
        if (run.steps > 0)
            run.timing.add(edge - previous);
        previous = edge;
        ++run.steps;
        ++slot;
        const auto behind = waiter.now() - (start + interval * slot);
        if (behind > kGiveUpAfter) {
            const long long due = behind / interval + slot + 1;
            run.missed += static_cast<std::uint64_t>(due - slot);
            slot = due;
        }
    }
    return run;
}

} // namespace

GeneratorRun runPulse(ports::Port &port, const PulseOptions &options, DeadlineWaiter &waiter)
{
    const pinout::Pin &line = pinout::pin(options.pin);
    const ports::Register reg = line.reg == pinout::Register::Data ? ports::Register::Data : ports::Register::Control;
    PortRestorer restorer(port);
    if (!restorer.saved())
        return {true, false, false, 0, 0, TimingStats(options.period)};

    std::uint8_t rest = reg == ports::Register::Data ? restorer.data() : restorer.control();
    if (reg == ports::Register::Data && !restorer.makeDataOutputs())
        return {true, false, restorer.restore(), 0, 0, TimingStats(options.period)};
    const std::uint8_t active = pinout::withPinLevel(line, rest, !pinout::pinLevel(line, rest));
    GeneratorRun run = runSchedule(
        options.period, options.count, options.stop, waiter,
        [&](std::uint64_t, Clock::time_point &edge) {
            if (!port.write(reg, active))
                return false;
            edge = waiter.now();
            // The width from the edge as it came, so a late pulse keeps its shape.
            return waiter.waitUntil(edge + options.width, options.stop) && port.write(reg, rest);
        });
    run.restored = restorer.restore();
    return run;
}

std::uint8_t patternValue(const PatternOptions &options, std::uint64_t index)
{
    switch (options.kind) {
    case PatternKind::Walk: return static_cast<std::uint8_t>(1u << (index % 8));
    case PatternKind::Count: return static_cast<std::uint8_t>(index % 256);
    case PatternKind::Value: break;
    }
    return options.value;
}

GeneratorRun runPattern(ports::Port &port, const PatternOptions &options,
                        DeadlineWaiter &waiter)
{
    PortRestorer restorer(port);
    if (!restorer.saved())
        return {true, false, false, 0, 0, TimingStats(options.step)};
    if (!restorer.makeDataOutputs())
        return {true, false, restorer.restore(), 0, 0, TimingStats(options.step)};
    const auto step = [&](std::uint64_t index, Clock::time_point &edge) {
        const bool written = port.write(ports::Register::Data, patternValue(options, index));
        edge = waiter.now();
        return written;
    };
    GeneratorRun run = runSchedule(options.step, options.count, options.stop,
                                   waiter, step);
    run.restored = restorer.restore();
    return run;
}

double meanError(const TimingStats &timing)
{
    const auto target = static_cast<double>(timing.target().count());
    return (static_cast<double>(timing.mean().count()) - target) / target;
}

bool keptInterval(const GeneratorRun &run, double tolerance)
{
    return run.missed == 0 && (run.timing.count() == 0 || std::abs(meanError(run.timing)) <= tolerance);
}

} // namespace pinlamp::cli
