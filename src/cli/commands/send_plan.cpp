/*
 * Declares the options that describe a series of event codes and turns the typed words into a
 * checked plan. A caller hands its words to addSendOptions, lets the command line be parsed, and
 * then calls checkedSendPlan, which throws UsageError at the first rule broken. Times are held as
 * whole microseconds, and the plan's own values serve as defaults. describePlan puts a finished
 * plan into words.
 */
#include "cli/commands/send_plan.h"

#include "ports/number_text.h"

#include <CLI/CLI.hpp>

namespace pinlamp::cli {

namespace {

// A sender holds codes a year at most: more repeats than that are a typo.
constexpr std::uint64_t kMostCodes = 100000000;

// Reads a duration, or takes the fallback when none was given. The cast drops what is below a
// microsecond: 1500 ns gives 1.
std::int64_t micros(const char *option, const std::optional<std::string> &text,
                    std::int64_t fallback)
{
    using namespace std::chrono;
    const Nanoseconds value = durationValue(option, text, microseconds(fallback));
    return duration_cast<microseconds>(value).count();
}

} // namespace

// The options write into words during parsing, so the caller must keep it alive until then.
void addSendOptions(Tool &tool, CLI::App &verb, SendWords &words)
{
    tool.addOperands(verb, "CODE", "a code to send, 1 to 255 or 0x01 to 0xFF", words.codes,
                     [] {
                         Shown shown;
                         shown.repeated = true;
                         return shown;
                     }());
    tool.addValue(verb, "--sweep", "FIRST-LAST", "every code from FIRST to LAST, as 1-255",
                  words.sweep);
    tool.addValue(verb, "--width", "DURATION", "how long each code is held (5ms)", words.width);
    tool.addValue(verb, "--gap", "DURATION", "how long 0 is held after each code (20ms)",
                  words.gap);
    tool.addValue(verb, "--repeat", "N", "send the codes N times (once)", words.repeat);
}

SendPlan checkedSendPlan(const SendWords &words)
{
    SendPlan plan;
    if (words.sweep && !words.codes.empty())
        throw UsageError("give CODEs or --sweep, not both");
    for (const std::string &word : words.codes) {
        // 0 is refused as a code because it is what the lines carry in the gaps, so it could not
        // be told from one.
        const auto value = ports::parseByte(word);
        if (!value || *value == 0)
            throw UsageError(ports::noCode(word, 1));
        plan.codes.push_back(*value);
    }
    if (words.sweep) {
        // In "1-255" the dash is at 1, giving "1" and "255". With no dash, last stays empty and
        // the sweep is refused. "5-5" is allowed and gives one code.
        const auto dash = words.sweep->find('-');
        const auto first = ports::parseByte(words.sweep->substr(0, dash));
        const auto last = dash == std::string::npos
                              ? std::nullopt
                              : ports::parseByte(words.sweep->substr(dash + 1));
        if (!first || !last || *first == 0 || *last < *first)
            throw UsageError("--sweep takes FIRST-LAST, two codes from 1 to 255 with FIRST no "
                             "more than LAST, not '" + *words.sweep + "'");
        // The counter is an int because a byte would wrap from 255 to 0, and a sweep up to 255
        // would not end.
        for (int code = *first; code <= *last; ++code)
            plan.codes.push_back(static_cast<std::uint8_t>(code));
    }
    // Also keeps the division below from dividing by zero.
    if (plan.codes.empty())
        throw UsageError("no code given: CODE ... or --sweep FIRST-LAST");
    plan.widthMicros = micros("--width", words.width, plan.widthMicros);
    plan.gapMicros = micros("--gap", words.gap, plan.gapMicros);
    if (words.repeat) {
        const auto repeat = parseCount(*words.repeat);
        // The limit is on codes times repeats, tested by division so that no product can overflow.
        // A sweep of 255 codes may be repeated 100000000 / 255 = 392156 times.
        if (!repeat || *repeat > kMostCodes / plan.codes.size())
            throw UsageError("--repeat takes a whole number from 1 to " +
                             std::to_string(kMostCodes / plan.codes.size()) + ", not '" +
                             *words.repeat + "'");
        plan.repeat = *repeat;
    }
    return plan;
}

// Words the plan from its stored microseconds, so the text shows the times after the cut to whole
// units.
std::string describePlan(const SendPlan &plan)
{
    using namespace std::chrono;
    return counted(plan.total(), "code") + ", " +
           formatDuration(microseconds(plan.widthMicros)) + " each, then 0 for " +
           formatDuration(microseconds(plan.gapMicros));
}

} // namespace pinlamp::cli
