// pattern: a walking one, a binary count or a fixed value on the data lines,
// a step at a time.
#include "cli/commands/numbers.h"
#include "cli/commands/syntax.h"
#include "cli/commands/command.h"
#include "cli/commands/generator_run.h"
#include "cli/formats/formats.h"

#include <memory>

namespace pinlamp::cli {

namespace {

// Filled by the options that declarePattern sets up and read by readPattern; an empty optional is
// an option that was not given.
struct PatternWords {
    std::vector<std::string> operands;
    std::optional<std::string> step;
    std::optional<std::string> count;
};

// Checks the words and returns the action that will run the pattern. An empty Action means
// failure, with the reason in `error`; no port is touched here.
Action readPattern(const PatternWords &words, std::string &error)
{
    using namespace std::chrono_literals;
    if (words.operands.size() != 1) {
        error = words.operands.empty() ? "no pattern given" : "give one pattern only";
        return {};
    }
    PatternOptions pattern;
    const std::string name = words.operands.front();
    if (name == "walk") {
        pattern.kind = PatternKind::Walk;
    } else if (name == "count") {
        pattern.kind = PatternKind::Count;
    } else if (name.substr(0, 6) == "value=") {
        // The view skips the six characters of "value=": "value=0x1F" leaves "0x1F", which
        // parseByte reads in base 16 as 31. "value=256" is refused as above 0xFF.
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
    const auto step = durationValue("--step", words.step, 100ms, error);
    // The count is read only if the step was good, so a second error cannot overwrite the first. A
    // bad step leaves `count` empty too, which is why the one test below covers both.
    const auto count = step ? countValue(words.count, error) : std::nullopt;
    if (!count)
        return {};
    pattern.step = *step;
    pattern.count = *count;

    // Captures copies, because the action keeps the banner and calls it after this function has
    // returned.
    const auto banner = [pattern, name](const std::string &label) {
        return "pattern " + name + " on d0-d7 of " + label + ": a step every " +
               formatDuration(pattern.step) + (pattern.count ? "" : ", until Ctrl+C") + "\n";
    };
    return generatorAction(pattern, runPattern, banner, "step", "step");
}

// Declares the operand and the options, then returns the reader that turns them into an action.
// The reader holds its own handle on `words` and looks at them when it is called, not now.
Reader declarePattern(Syntax &syntax)
{
    auto words = syntax.values<PatternWords>();
    syntax.operands("walk|count|value=0xNN",
                  "walk: 0x01, 0x02, 0x04 ... 0x80, and again;\n"
                  "count: 0x00, 0x01, 0x02 ... 0xFF, and again;\n"
                  "value=0xNN: the one value (also decimal), held",
                  words->operands)
        .required();
    syntax.option("--step", "DURATION", "from one value to the next, as 250us, 1.5ms, 2s",
                words->step);
    syntax.option("--count", "N", "how many steps (until Ctrl+C without it)", words->count);
    return [words](std::string &error) { return readPattern(*words, error); };
}

} // namespace

// A const object at namespace scope is private to its source file by default; `extern` gives it
// the linkage that lets other files name it.
extern const Command kPatternCommand{
    "pattern",
    "a walking one, a binary count or a fixed value on the data lines",
    "Puts a pattern on d0 to d7, one value per step (100ms unless given), N steps\n"
    "or until Ctrl+C, then puts the port's data, control and direction back as\n"
    "they were. The data lines are made outputs for the run. At the end it tells\n"
    "the step it achieved.\n",
    "unknown option '{}'",
    declarePattern,
};

} // namespace pinlamp::cli
