/*
 * Turns the words of a pulse or pattern command into options for runPulse or runPattern, then
 * reports how the run went. Both commands take the same path: split the words, check each value,
 * announce the run, run it, print the timing, and let finish choose the exit status. Text errors
 * leave through usage before the port is touched. A missing count becomes 0, which the generators
 * take as running until stopped.
 */
#include "cli/generators.h"
#include "cli/selftest_commands.h"
#include "cli/stop_signals.h"

#include "pinout/pinout.h"

#include <charconv>
#include <map>
#include <optional>

namespace pinlamp::cli {

namespace {

// Splits "--name VALUE" and "--name=VALUE" options from the positional
// words; false with a message for an unknown or valueless option.
bool splitArguments(const std::vector<std::string> &args, const std::vector<std::string> &names,
                    std::map<std::string, std::string> &options,
                    std::vector<std::string> &positional, std::string &error)
{
    // A repeated option keeps its last value. A single dash does not make an option, so "-1" is a
    // positional word.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        // For "--width=250us" the name is the part before the sign. Without a sign, find gives
        // npos and substr takes the whole word.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        bool known = false;
        for (const std::string &candidate : names)
            known = known || candidate == name;
        if (!known) {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
        // An empty value after "=" is accepted here and left to the value's own parser. In the
        // two-word form the next word is consumed whatever it looks like, so "--width --count"
        // gives --width the value "--count".
        if (equals != std::string::npos)
            options[name] = arg.substr(equals + 1);
        else if (i + 1 < args.size())
            options[name] = args[++i];
        else {
            error = name + " needs a value";
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> parseCount(const std::string &text, std::string &error)
{
    // from_chars takes no sign, space or prefix for an unsigned number and reports overflow
    // through ec. Comparing end with the end of the text rejects trailing characters, as in "10x".
    // Zero is refused because the generators read a count of 0 as endless.
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0) {
        error = "bad --count \"" + text + "\": give a whole number from 1";
        return std::nullopt;
    }
    return value;
}

std::optional<Nanoseconds> durationOption(const std::map<std::string, std::string> &options,
                                          const std::string &name, Nanoseconds fallback,
                                          std::string &error)
{
    // The fallback is returned as it is, without the range check that parseDuration makes. A parse
    // error gets the option's name in front, since parseDuration knows only the text.
    const auto found = options.find(name);
    if (found == options.end())
        return fallback;
    const auto value = parseDuration(found->second, error);
    if (!value)
        error = name + ": " + error;
    return value;
}

void printTiming(const GeneratorRun &run, const char *what, std::ostream &out)
{
    // runSchedule adds an interval from the second completed step on, so a run of one step, or of
    // none, has nothing to average.
    const TimingStats &timing = run.timing;
    if (timing.count() == 0) {
        out << "achieved " << what << ": too few steps to measure\n";
        return;
    }
    out << "achieved " << what << ": mean " << formatDuration(timing.mean()) << ", shortest "
        << formatDuration(timing.shortest()) << ", longest " << formatDuration(timing.longest())
        << " (worst error " << formatDuration(timing.worstError()) << ", 99% within "
        << formatDuration(timing.errorPercentile(0.99)) << ")\n";
}

int finish(const GeneratorRun &run, const StopSignals &signals, const char *command,
           std::ostream &out, std::ostream &err)
{
    // Being stopped is an ordinary way to end and does not change the exit status. Only a lost
    // port or lines that were not put back make the command fail, and both messages can appear for
    // one run.
    if (run.stopped && signals.signal() != 0)
        out << "stopped by signal " << signals.signal() << '\n';
    if (run.portLost)
        err << command << ": the port stopped answering\n";
    if (!run.restored)
        err << command << ": the lines could not be put back as they were\n";
    out.flush();
    return run.portLost || !run.restored ? kExitFailed : kExitPassed;
}

int usage(const char *command, const std::string &error, std::ostream &err)
{
    err << command << ": " << error << "\nusage:\n" << selftestUsage();
    return kExitUsage;
}

std::optional<std::uint64_t> countOption(const std::map<std::string, std::string> &options,
                                         std::string &error)
{
    // The 0 for a missing option is a valid result and differs from the empty optional, which
    // means bad text with error filled in. Callers must test the optional and not the number.
    const auto found = options.find("--count");
    return found == options.end() ? std::optional<std::uint64_t>(0)
                                  : parseCount(found->second, error);
}

} // namespace

int pulseCommand(PortRegisters &port, const std::string &portName,
                 const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    std::string error;
    if (!splitArguments(args, {"--width", "--period", "--count"}, options, positional, error))
        return usage("pulse", error, err);
    if (positional.size() != 1)
        return usage("pulse", "give one LINE to pulse", err);
    // The options are filled in step by step, and the stop flag comes last, once nothing can fail
    // on the user's words any more.
    PulseOptions pulse;
    const auto line = parseOutputLine(positional[0]);
    if (!line)
        return usage("pulse",
                     "\"" + positional[0] +
                         "\" is not an output line (1-9, 14, 16, 17 or a name such as Strobe, "
                         "AutoLF, Init, SelectIn, DATA0)",
                     err);
    pulse.pin = *line;
    // Checked before durationOption, which would otherwise return its zero fallback as if the user
    // had given it.
    if (!options.count("--width"))
        return usage("pulse", "--width is required", err);
    const auto width = durationOption(options, "--width", {}, error);
    if (!width)
        return usage("pulse", error, err);
    // Without --period the line spends half of each period active: a width of 250us gives a period
    // of 500us.
    const auto period = durationOption(options, "--period", 2 * *width, error);
    // The count is parsed only when the period was good, so that error still holds the first
    // problem when it is printed.
    const auto count = period ? countOption(options, error) : std::nullopt;
    if (!period || !count)
        return usage("pulse", error, err);
    // The pulse must end before the next slot begins. Equal values are refused too, as the line
    // would have no time at rest.
    if (*width >= *period)
        return usage("pulse", "the width must be shorter than the period", err);
    pulse.width = *width;
    pulse.period = *period;
    pulse.count = *count;

    // The run polls a flag that lives inside signals, so this object has to outlast runPulse.
    // finish also asks it which signal arrived.
    StopSignals signals;
    pulse.stop = &signals.flag();
    DeadlineWaiter waiter;
    const pinout::Pin &pin = pinout::pin(pulse.pin);
    out << "pulse on pin " << pin.number << " (" << pin.signal << ") of " << portName << ": "
        << formatDuration(pulse.width) << " every " << formatDuration(pulse.period)
        << (pulse.count ? "" : ", until Ctrl+C") << '\n';
    // The run may last for hours, so the heading is pushed out before it starts and not left in a
    // buffer.
    out.flush();
    const GeneratorRun run = runPulse(port, pulse, waiter);
    out << run.steps << " pulses\n";
    printTiming(run, "period", out);
    return finish(run, signals, "pulse", out, err);
}

int patternCommand(PortRegisters &port, const std::string &portName,
                   const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    using namespace std::chrono_literals;
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    std::string error;
    if (!splitArguments(args, {"--step", "--count"}, options, positional, error))
        return usage("pattern", error, err);
    if (positional.size() != 1)
        return usage("pattern", "give one pattern: walk, count or value=0xNN", err);
    PatternOptions pattern;
    const std::string &kind = positional[0];
    // The three kinds share one positional word. Only "value=" carries a number, and an exact
    // match is needed for the other two.
    if (kind == "walk") {
        pattern.kind = PatternKind::Walk;
    } else if (kind == "count") {
        pattern.kind = PatternKind::Count;
    } else if (kind.rfind("value=", 0) == 0) {
        pattern.kind = PatternKind::Value;
        const std::string text = kind.substr(6);
        // from_chars does not accept a 0x prefix even in base 16, so it is skipped by hand: "0x1F"
        // is parsed from "1F" and gives 31.
        const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
        const char *begin = text.data() + (hex ? 2 : 0);
        const char *end = text.data() + text.size();
        unsigned value = 0;
        const auto parsed = std::from_chars(begin, end, value, hex ? 16 : 10);
        // The first test catches "value=" and "value=0x", where no digits are left. The number is
        // read into an unsigned so that 256 is seen as too large and not cut down to 0 by the
        // cast.
        if (begin == end || parsed.ec != std::errc() || parsed.ptr != end || value > 0xFF)
            return usage("pattern", "bad value \"" + text + "\": give 0x00 to 0xFF or 0 to 255", err);
        pattern.value = static_cast<std::uint8_t>(value);
    } else {
        return usage("pattern", "unknown pattern \"" + kind + "\"", err);
    }
    // As in pulseCommand, a bad step keeps the count from being parsed and its message from being
    // replaced.
    const auto step = durationOption(options, "--step", 100ms, error);
    const auto count = step ? countOption(options, error) : std::nullopt;
    if (!step || !count)
        return usage("pattern", error, err);
    pattern.step = *step;
    pattern.count = *count;

    // The flag is borrowed by the options, so signals stays in scope until runPattern has
    // returned.
    StopSignals signals;
    pattern.stop = &signals.flag();
    DeadlineWaiter waiter;
    out << "pattern " << kind << " on DATA 0-7 of " << portName << ": a step every "
        << formatDuration(pattern.step) << (pattern.count ? "" : ", until Ctrl+C") << '\n';
    out.flush();
    const GeneratorRun run = runPattern(port, pattern, waiter);
    out << run.steps << " steps\n";
    printTiming(run, "step", out);
    return finish(run, signals, "pattern", out, err);
}

} // namespace pinlamp::cli
