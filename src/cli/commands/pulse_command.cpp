// pulse: one output line flipped for a width once every period, for an
// oscilloscope or a counter.
#include "cli/commands/syntax.h"
#include "cli/commands/command.h"
#include "cli/commands/generator_run.h"
#include "cli/formats/formats.h"

#include <memory>

namespace pinlamp::cli {

namespace {

// Accepts a line whose pin the port can drive, outputs and two-way pins alike; the data lines are
// turned to outputs for the run.
bool drivable(const Line &line)
{
    const auto direction = pinOf(line).direction;
    return direction == pinout::Direction::Output || direction == pinout::Direction::Bidirectional;
}

struct PulseWords {
    std::vector<std::string> operands;
    std::optional<std::string> width;
    std::optional<std::string> period;
    std::optional<std::string> count;
};

// Checks the words and returns the action that will run the pulses. On failure it fills error and
// returns an empty Action, so a caller has to test the result before calling it.
Action readPulse(const PulseWords &words, std::string &error)
{
    if (words.operands.size() != 1) {
        error = words.operands.empty() ? "no LINE given" : "give one LINE only";
        return {};
    }
    const std::string &named = words.operands.front();
    const Line *line = findLine(named);
    // The name may match no line, so the pointer is tested before drivable dereferences it.
    if (!line || !drivable(*line)) {
        error = "'" + named +
                "' is not an output line (strobe, autolf, init, selectin, d0 to d7, or pN)";
        return {};
    }
    if (!words.width) {
        error = "--width is needed";
        return {};
    }
    PulseOptions pulse;
    pulse.pin = line->pin;
    const auto width = durationValue("--width", words.width, {}, error);
    // Each value is read only if the one before it was good, so error keeps the message of the
    // first failure and no empty optional is dereferenced. Without --period, a width of 1ms gives
    // a period of 2ms.
    const auto period = width ? durationValue("--period", words.period, 2 * *width, error)
                              : std::nullopt;
    const auto count = period ? countValue(words.count, error) : std::nullopt;
    // Testing the last link covers all three, since a bad width or period leaves count empty as
    // well. A run without a limit is different: count is then present, and the value inside it
    // tests false.
    if (!count)
        return {};
    // A width equal to the period is refused, as the line would have no time at its present level
    // between pulses.
    if (*width >= *period) {
        error = "the width must be shorter than the period";
        return {};
    }
    pulse.width = *width;
    pulse.period = *period;
    pulse.count = *count;

    // Captures pulse by value, because the banner goes into the returned action and is called
    // after this function's locals are gone.
    const auto banner = [pulse](const std::string &label) {
        const pinout::Pin &pin = pinout::pin(pulse.pin);
        return "pulse on pin " + std::to_string(pin.number) + " (" + pin.signal + ") of " + label +
               ": " + formatDuration(pulse.width) + " every " + formatDuration(pulse.period) +
               (pulse.count ? "" : ", until Ctrl+C") + "\n";
    };
    return generatorAction(pulse, runPulse, banner, "pulse", "period");
}

// Declares the options and returns the reader that is to be called after parsing. The reader holds
// its own handle on the words, since the parser fills them after this function has returned.
Reader declarePulse(Syntax &syntax)
{
    auto words = syntax.values<PulseWords>();
    syntax.operands("LINE", "strobe, autolf, init, selectin, d0 to d7, or pN", words->operands)
        .required();
    syntax.option("--width", "DURATION", "how long each pulse lasts", words->width).required();
    syntax.option("--period", "DURATION", "from one pulse's start to the next", words->period);
    syntax.option("--count", "N", "how many pulses (until Ctrl+C without it)", words->count);
    return [words](std::string &error) { return readPulse(*words, error); };
}

} // namespace

// A const at namespace scope is private to its source file by default; extern gives it external
// linkage so that other files can refer to it.
extern const Command kPulseCommand{
    "pulse",
    "pulse one output line, and tell the period achieved",
    "Flips LINE away from its present level for the width, once every period\n"
    "(twice the width unless given), N times or until Ctrl+C, then puts the\n"
    "port's data, control and direction back as they were. A data line is made\n"
    "an output for the run. At the end it tells the period it achieved: mean,\n"
    "shortest, longest and how far 99% of the periods stayed from the one asked.\n"
    "Durations as 250us, 1.5ms, 2s.\n",
    "unknown option '{}'",
    declarePulse,
};

} // namespace pinlamp::cli
