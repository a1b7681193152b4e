// pattern: a walking one, a binary count or a fixed value on the data lines,
// a step at a time.
#include "cli/commands/numbers.h"
#include "cli/commands/command.h"
#include "cli/commands/generator_run.h"
#include "cli/formats/formats.h"

#include <charconv>

namespace pinlamp::cli {

namespace {

Action parsePattern(const Arguments &arguments, std::string &error)
{
    using namespace std::chrono_literals;
    std::map<std::string, std::string> options;
    std::vector<std::string_view> positional;
    if (!splitOptions(arguments, {"--step", "--count"}, options, positional, error))
        return {};
    if (positional.size() != 1) {
        error = positional.empty() ? "no pattern given" : "give one pattern only";
        return {};
    }
    PatternOptions pattern;
    const std::string name(positional[0]);
    if (name == "walk") {
        pattern.kind = PatternKind::Walk;
    } else if (name == "count") {
        pattern.kind = PatternKind::Count;
    } else if (name.substr(0, 6) == "value=") {
        const auto value = parseByte(std::string_view(name).substr(6));
        if (!value) {
            error = "value takes a byte (0 to 255, or 0x00 to 0xFF), not '" + name.substr(6) + "'";
            return {};
        }
        pattern.kind = PatternKind::Value;
        pattern.value = *value;
    } else {
        error = "'" + name + "' is not a pattern (walk, count or value=0xNN)";
        return {};
    }
    const auto step = durationOption(options, "--step", 100ms, error);
    const auto count = step ? countOption(options, error) : std::nullopt;
    if (!count)
        return {};
    pattern.step = *step;
    pattern.count = *count;

    return [pattern, name](Session &session) mutable {
        const auto banner = [&](const std::string &label) {
            return "pattern " + name + " on d0-d7 of " + label + ": a step every " +
                   formatDuration(pattern.step) + (pattern.count ? "" : ", until Ctrl+C") + "\n";
        };
        const auto generate = [&](PortRegisters &port, const std::atomic<bool> *stop,
                                  DeadlineWaiter &waiter) {
            pattern.stop = stop;
            return runPattern(port, pattern, waiter);
        };
        return runGenerator(session, banner, generate, "step", "step");
    };
}

} // namespace

extern const Command kPatternCommand{
    "pattern",
    "walk|count|value=0xNN [--step DURATION] [--count N]",
    "a walking one, a binary count or a fixed value on the data lines",
    "Puts a pattern on d0 to d7, one value per step (100ms unless given), N steps\n"
    "or until Ctrl+C, then puts the port's data, control and direction back as\n"
    "they were. The data lines are made outputs for the run. At the end it tells\n"
    "the step it achieved.\n"
    "\n"
    "  walk             0x01, 0x02, 0x04 ... 0x80, and again\n"
    "  count            0x00, 0x01, 0x02 ... 0xFF, and again\n"
    "  value=0xNN       the one value (also decimal), held\n"
    "  --step DURATION  from one value to the next, as 250us, 1.5ms, 2s\n"
    "  --count N        how many steps (until Ctrl+C without it)\n",
    parsePattern,
};

} // namespace pinlamp::cli
