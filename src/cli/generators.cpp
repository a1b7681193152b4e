/*
 * Drives the output lines of a port on a timed schedule, as pulses on one line or as a sequence of
 * bytes on the data lines. runPulse and runPattern each save the port through a PortRestorer, turn
 * the data lines to output where needed, and hand runSchedule a step that does the writing.
 * runSchedule owns the pace, the stop handling and the timing. The saved state is put back after
 * the schedule ends, whether it was finished, stopped or cut short by a failed write.
 */
#include "cli/generators.h"

#include "lptio/lptio.h"
#include "pinout/pinout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>

namespace pinlamp::cli {

namespace {

using Clock = DeadlineWaiter::Clock;

constexpr std::uint8_t kDirectionMask = 1u << pinout::kDirectionBit;
constexpr auto kLongHoldUp = std::chrono::milliseconds(100);

// Lets "Select In", "select_in" and "SELECTIN" compare equal. The cast to unsigned char is needed
// because tolower is undefined for negative values other than EOF.
std::string folded(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c != ' ' && c != '_')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool isOutput(int number)
{
    const auto direction = pinout::pin(number).direction;
    return direction == pinout::Direction::Output || direction == pinout::Direction::Bidirectional;
}

// Steps `count` times (for ever when 0), each at its slot on an absolute
// schedule, and times the steps. A late step is followed by quicker ones
// until the schedule is met again, which keeps the mean rate; after a long
// hold-up (the program stopped, the machine asleep) the schedule starts
// afresh instead of firing a burst.
GeneratorRun runSchedule(Nanoseconds interval, std::uint64_t count, const std::atomic<bool> *stop,
                         DeadlineWaiter &waiter,
                         const std::function<bool(std::uint64_t, Clock::time_point)> &step)
{
    // The interval must be above zero, as it is also a divisor below. The first slot is the start
    // itself, so the first step is due at once.
    GeneratorRun run{false, false, false, 0, TimingStats(interval)};
    Clock::time_point start = Clock::now();
    Clock::time_point previous{};
    for (std::uint64_t index = 0; count == 0 || index < count; ++index) {
        const Clock::time_point slot = start + interval * static_cast<long long>(run.steps);
        if (!waiter.waitUntil(slot, stop)) {
            run.stopped = true;
            break;
        }
        if (!step(index, slot)) {
            // A step returns false for a failed write and also when its own wait was cut short.
            // The stop flag tells the two apart: set means stopped, clear or absent means the port
            // was lost.
            run.portLost = !(stop && stop->load());
            run.stopped = !run.portLost;
            break;
        }
        const Clock::time_point now = Clock::now();
        // Intervals run from the end of one step to the end of the next, so the first step only
        // sets the starting point.
        if (run.steps > 0)
            run.timing.add(now - previous);
        previous = now;
        ++run.steps;
        // Whole intervals are skipped, which keeps the original phase. With a 30ms interval and a
        // step 250ms late, start moves by 8 * 30 = 240ms and the next slot is 20ms away. A pulse
        // wider than 100ms also comes here, but if it is on time the division gives 0 and nothing
        // moves.
        if (now - slot > kLongHoldUp)
            start += (now - slot) / interval * interval;
    }
    return run;
}

} // namespace

std::optional<int> parseOutputLine(std::string_view text)
{
    int number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Text that is wholly a number is settled here and never tried as a name. The range is tested
    // before isOutput looks the pin up.
    if (ec == std::errc() && end == text.data() + text.size())
        return number >= 1 && number <= 25 && isOutput(number) ? std::optional<int>(number)
                                                                : std::nullopt;
    std::string name = folded(text);
    // The short form "D3" becomes "data3" before the names are compared.
    if (name.size() == 2 && name[0] == 'd' && std::isdigit(static_cast<unsigned char>(name[1])))
        name = "data" + name.substr(1);
    for (const pinout::Pin &line : pinout::kPins) {
        if (isOutput(line.number) && folded(line.signal) == name)
            return line.number;
    }
    return std::nullopt;
}

GeneratorRun runPulse(PortRegisters &port, const PulseOptions &options, DeadlineWaiter &waiter)
{
    const pinout::Pin &line = pinout::pin(options.pin);
    const std::uint8_t reg = line.reg == pinout::Register::Data ? REG_DATA : REG_CONTROL;
    PortRestorer restorer(port);
    if (!restorer.saved())
        return {true, false, false, 0, TimingStats(options.period)};

    // The resting byte holds the whole register as it was saved, so the other lines in it keep
    // their levels through each write.
    std::uint8_t rest = reg == REG_DATA ? restorer.data() : restorer.control();
    if (reg == REG_DATA && (restorer.control() & kDirectionMask)) {
        if (!port.write(REG_CONTROL, restorer.control() & ~kDirectionMask))
            return {true, false, restorer.restore(), 0, TimingStats(options.period)};
    }
    // The pulse goes to the opposite of the line's present level: a line resting high pulses low.
    const std::uint8_t active = pinout::withPinLevel(line, rest, !pinout::pinLevel(line, rest));
    GeneratorRun run = runSchedule(
        options.period, options.count, options.stop, waiter,
        [&](std::uint64_t, Clock::time_point slot) {
            // If the wait for the width is cut short, the write of the resting byte is skipped;
            // restore below then puts the line back.
            return port.write(reg, active) && waiter.waitUntil(slot + options.width, options.stop) &&
                   port.write(reg, rest);
        });
    run.restored = restorer.restore();
    return run;
}

std::uint8_t patternValue(const PatternOptions &options, std::uint64_t index)
{
    // Walk gives 0x01, 0x02 up to 0x80 and starts again at index 8. Count wraps from 255 to 0 at
    // index 256.
    switch (options.kind) {
    case PatternKind::Walk: return static_cast<std::uint8_t>(1u << (index % 8));
    case PatternKind::Count: return static_cast<std::uint8_t>(index % 256);
    case PatternKind::Value: break;
    }
    return options.value;
}

GeneratorRun runPattern(PortRegisters &port, const PatternOptions &options,
                        DeadlineWaiter &waiter)
{
    PortRestorer restorer(port);
    if (!restorer.saved())
        return {true, false, false, 0, TimingStats(options.step)};
    // A set direction bit makes the data lines inputs, so it is cleared for the run; restore
    // brings it back.
    if ((restorer.control() & kDirectionMask) &&
        !port.write(REG_CONTROL, restorer.control() & ~kDirectionMask))
        return {true, false, restorer.restore(), 0, TimingStats(options.step)};
    GeneratorRun run = runSchedule(options.step, options.count, options.stop, waiter,
                                   [&](std::uint64_t index, Clock::time_point) {
                                       return port.write(REG_DATA, patternValue(options, index));
                                   });
    run.restored = restorer.restore();
    return run;
}

} // namespace pinlamp::cli
