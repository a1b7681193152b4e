// pulse: one output line flipped for a width once every period, for an
// oscilloscope or a counter.
#include "cli/commands/command.h"
#include "cli/commands/generator_run.h"
#include "cli/formats/formats.h"

namespace pinlamp::cli {

namespace {

bool drivable(const Line &line)
{
    const auto direction = pinOf(line).direction;
    return direction == pinout::Direction::Output || direction == pinout::Direction::Bidirectional;
}

Action parsePulse(const Arguments &arguments, std::string &error)
{
    std::map<std::string, std::string> options;
    std::vector<std::string_view> positional;
    if (!splitOptions(arguments, {"--width", "--period", "--count"}, options, positional, error))
        return {};
    if (positional.size() != 1) {
        error = positional.empty() ? "no LINE given" : "give one LINE only";
        return {};
    }
    const Line *line = findLine(positional[0]);
    if (!line || !drivable(*line)) {
        error = "'" + std::string(positional[0]) +
                "' is not an output line (strobe, autolf, init, selectin, d0 to d7, or pN)";
        return {};
    }
    if (!options.count("--width")) {
        error = "--width is needed";
        return {};
    }
    PulseOptions pulse;
    pulse.pin = line->pin;
    const auto width = durationOption(options, "--width", {}, error);
    const auto period = width ? durationOption(options, "--period", 2 * *width, error)
                              : std::nullopt;
    const auto count = period ? countOption(options, error) : std::nullopt;
    if (!count)
        return {};
    if (*width >= *period) {
        error = "the width must be shorter than the period";
        return {};
    }
    pulse.width = *width;
    pulse.period = *period;
    pulse.count = *count;

    return [pulse](Session &session) mutable {
        const auto banner = [&](const std::string &label) {
            const pinout::Pin &pin = pinout::pin(pulse.pin);
            return "pulse on pin " + std::to_string(pin.number) + " (" + pin.signal + ") of " +
                   label + ": " + formatDuration(pulse.width) + " every " +
                   formatDuration(pulse.period) + (pulse.count ? "" : ", until Ctrl+C") + "\n";
        };
        const auto generate = [&](PortRegisters &port, const std::atomic<bool> *stop,
                                  DeadlineWaiter &waiter) {
            pulse.stop = stop;
            return runPulse(port, pulse, waiter);
        };
        return runGenerator(session, banner, generate, "pulse", "period");
    };
}

} // namespace

extern const Command kPulseCommand{
    "pulse",
    "LINE --width DURATION [--period DURATION] [--count N]",
    "pulse one output line, and tell the period achieved",
    "Flips LINE away from its present level for the width, once every period\n"
    "(twice the width unless given), N times or until Ctrl+C, then puts the\n"
    "port's data, control and direction back as they were. A data line is made\n"
    "an output for the run. At the end it tells the period it achieved: mean,\n"
    "shortest, longest and how far 99% of the periods stayed from the one asked.\n"
    "Durations as 250us, 1.5ms, 2s.\n"
    "\n"
    "  LINE               strobe, autolf, init, selectin, d0 to d7, or pN\n"
    "  --width DURATION   how long each pulse lasts\n"
    "  --period DURATION  from one pulse's start to the next\n"
    "  --count N          how many pulses (until Ctrl+C without it)\n",
    parsePulse,
};

} // namespace pinlamp::cli
