// pulse: one output line flipped for a width once every period, for an
// oscilloscope or a counter.
#include "cli/commands/common.h"
#include "cli/formats/lines.h"

#include <CLI/CLI.hpp>

namespace pinlamp::cli {

namespace {

// Tells whether the port can drive the line at all, going by its pin in the pinout. Bidirectional
// pins count as well as outputs, since a data line is made an output for the run; a pin that is
// input only is refused.
bool drivable(const Line &line)
{
    const auto direction = pinOf(line).direction;
    return direction == pinout::Direction::Output || direction == pinout::Direction::Bidirectional;
}

// The words as typed, still unchecked. An empty optional means the option was not given, which
// checkedPulse must tell apart from a bad value.
struct PulseWords {
    std::vector<std::string> operands;
    std::optional<std::string> width;
    std::optional<std::string> period;
    std::optional<std::string> count;
    std::optional<std::string> tolerance;
    bool realtime = false;
};

// Turns the words into options or throws UsageError at the first rule broken. It needs no session,
// so a typing mistake ends the command before runPulseOnPort is reached.
PulseOptions checkedPulse(const PulseWords &words)
{
    if (words.operands.size() != 1)
        throw UsageError(words.operands.empty() ? "no LINE given" : "give one LINE only");
    const std::string &named = words.operands.front();
    const Line *line = findLine(named);
    // The null test must come first, because drivable dereferences the line. An unknown name and
    // an input line get the same message.
    if (!line || !drivable(*line))
        throw UsageError("'" + named +
                         "' is not an output line (strobe, autolf, init, selectin, d0 to d7, or pN)");
    if (!words.width)
        throw UsageError("--width is needed");
    PulseOptions pulse;
    pulse.pin = line->pin;
    pulse.width = durationValue("--width", words.width, {});
    // The period falls back to twice the width, so --width 250us alone gives 500us: half of each
    // period flipped, half at the old level. The width must therefore be read first.
    pulse.period = durationValue("--period", words.period, 2 * pulse.width);
    pulse.count = countValue(words.count);
    // Equal values are refused too: a 1ms pulse every 1ms would leave no time at the line's own
    // level between pulses.
    if (pulse.width >= pulse.period)
        throw UsageError("the width must be shorter than the period");
    return pulse;
}

int runPulseOnPort(Session &session, const PulseOptions &pulse, double tolerance, bool realtime)
{
    // The label is known once a port is open, so the text is built by a callback. It holds pulse
    // by reference, which is sound while runGenerator calls it before returning.
    const auto banner = [&pulse](const std::string &label) {
        const pinout::Pin &pin = pinout::pin(pulse.pin);
        return "pulse on pin " + std::to_string(pin.number) + " (" + pin.signal + ") of " + label +
               ": " + formatDuration(pulse.width) + " every " + formatDuration(pulse.period) +
               (pulse.count ? "" : ", until Ctrl+C") + "\n";
    };
    return runGenerator(session, banner, pulse, runPulse, "pulse", "period", tolerance, realtime);
}

} // namespace

void addPulseVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "pulse", "pulse one output line, and tell the period achieved",
        "Flips LINE away from its present level for the width, once every period\n"
        "(twice the width unless given), N times or until Ctrl+C, then puts the\n"
        "port's data, control and direction back as they were. A data line is made\n"
        "an output for the run. At the end it tells the period it achieved: mean,\n"
        "shortest, longest and how far 99% of the periods stayed from the one asked;\n"
        "a run that dropped pulses, or whose mean period missed the one asked by more\n"
        "than --tolerance, says so and exits 1. Durations as 250us, 1.5ms, 2s.\n");
    // The callback runs after this function has returned, so the words live in shared storage that
    // the callback's copy of the pointer keeps alive.
    auto words = std::make_shared<PulseWords>();
    tool.addOperands(verb, "LINE", "strobe, autolf, init, selectin, d0 to d7, or pN",
                     words->operands, shownRequired());
    tool.addValue(verb, "--width", "DURATION", "how long each pulse lasts", words->width,
                  shownRequired());
    tool.addValue(verb, "--period", "DURATION", "from one pulse's start to the next",
                  words->period);
    tool.addValue(verb, "--count", "N", "how many pulses (until Ctrl+C without it)", words->count);
    tool.addValue(verb, "--tolerance", "PCT",
                  "how far the mean period may miss the one asked, in\n"
                  "percent (1)", words->tolerance);
    addRealtimeFlag(tool, verb, words->realtime);
    verb.callback([&tool, words] {
        // Both checks come before runVerb, so their usage errors are thrown before a session is in
        // play.
        const PulseOptions pulse = checkedPulse(*words);
        const double tolerance = toleranceValue(words->tolerance);
        const bool realtime = words->realtime;
        tool.runVerb(
            [&](Session &session) { return runPulseOnPort(session, pulse, tolerance, realtime); });
    });
}

} // namespace pinlamp::cli
