// pattern: a walking one, a binary count or a fixed value on the data lines,
// a step at a time.
#include "cli/commands/common.h"
#include "ports/number_text.h"

#include <CLI/CLI.hpp>

namespace pinlamp::cli {

namespace {

// The words as typed. An option left out stays empty, so the default is chosen later, when the
// words are checked.
struct PatternWords {
    std::vector<std::string> operands;
    std::optional<std::string> step;
    std::optional<std::string> count;
    std::optional<std::string> tolerance;
    bool realtime = false;
};

// Turns the words into PatternOptions or throws UsageError. It insists on exactly one operand
// before reading the first, as front() on an empty list is undefined.
PatternOptions checkedPattern(const PatternWords &words)
{
    using namespace std::chrono_literals;
    if (words.operands.size() != 1)
        throw UsageError(words.operands.empty() ? "no pattern given" : "give one pattern only");
    PatternOptions pattern;
    const std::string &name = words.operands.front();
    if (name == "walk") {
        pattern.kind = PatternKind::Walk;
    } else if (name == "count") {
        // `substr(0, 6)` on a shorter name gives just that name, so the prefix test below needs no
        // length check. "value=0x0F" passes it and leaves "0x0F" to be read as a byte.
        pattern.kind = PatternKind::Count;
    } else if (name.substr(0, 6) == "value=") {
        const auto value = ports::parseByte(std::string_view(name).substr(6));
        if (!value)
            throw UsageError(ports::takesAByte("value", name.substr(6)));
        pattern.kind = PatternKind::Value;
        pattern.value = *value;
    } else {
        throw UsageError("'" + name + "' is not a pattern (walk, count or value=0xNN)");
    }
    pattern.step = durationValue("--step", words.step, 100ms);
    pattern.count = countValue(words.count);
    return pattern;
}

// Runs a checked pattern on the session's port. The tolerance goes on to runGenerator, and the
// status it returns becomes that of the verb.
int runPatternOnPort(Session &session, const PatternOptions &pattern, const std::string &name,
                     double tolerance, bool realtime)
{
    // A count of 0 stands for no limit, which is when the banner mentions Ctrl+C. The captures are
    // references to this function's arguments, so the banner must not be used after it returns.
    const auto banner = [&](const std::string &label) {
        return "pattern " + name + " on d0-d7 of " + label + ": a step every " +
               formatDuration(pattern.step) + (pattern.count ? "" : ", until Ctrl+C") + "\n";
    };
    return runGenerator(session, banner, pattern, runPattern, "step", "step", tolerance, realtime);
}

} // namespace

// Declares the verb and ties its options to a set of words that the callback reads once parsing is
// done.
void addPatternVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "pattern", "a walking one, a binary count or a fixed value on the data lines",
        "Puts a pattern on d0 to d7, one value per step (100ms unless given), N steps\n"
        "or until Ctrl+C, then puts the port's data, control and direction back as\n"
        "they were. The data lines are made outputs for the run. At the end it tells\n"
        "the step it achieved; a run that dropped steps, or whose mean step missed the\n"
        "one asked by more than --tolerance, says so and exits 1.\n");
    // Held by a shared pointer, since the parser fills the words and the callback reads them after
    // this function has ended.
    auto words = std::make_shared<PatternWords>();
    tool.addOperands(verb, "walk|count|value=0xNN",
                     "walk: 0x01, 0x02, 0x04 ... 0x80, and again;\n"
                     "count: 0x00, 0x01, 0x02 ... 0xFF, and again;\n"
                     "value=0xNN: the one value (also decimal), held",
                     words->operands, shownRequired());
    tool.addValue(verb, "--step", "DURATION", "from one value to the next, as 250us, 1.5ms, 2s",
                  words->step);
    tool.addValue(verb, "--count", "N", "how many steps (until Ctrl+C without it)", words->count);
    tool.addValue(verb, "--tolerance", "PCT",
                  "how far the mean step may miss the one asked, in\n"
                  "percent (1)", words->tolerance);
    addRealtimeFlag(tool, verb, words->realtime);
    verb.callback([&tool, words] {
        // This comes first for a reason: it throws unless there is exactly one operand, which
        // makes the front() below valid. The tolerance is read here too, so a bad one is refused
        // before runVerb starts.
        const PatternOptions pattern = checkedPattern(*words);
        const std::string name = words->operands.front();
        const double tolerance = toleranceValue(words->tolerance);
        const bool realtime = words->realtime;
        tool.runVerb([&](Session &session) {
            return runPatternOnPort(session, pattern, name, tolerance, realtime);
        });
    });
}

} // namespace pinlamp::cli
