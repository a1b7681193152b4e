#include "cli/commands/generator_run.h"

#include "cli/commands/numbers.h"

#include "cli/formats/formats.h"
#include "cli/commands/duration.h"
#include "cli/port/port.h"
#include "cli/commands/stop_request.h"

#include <algorithm>
#include <charconv>

namespace pinlamp::cli {

bool splitOptions(const Arguments &arguments, const std::vector<std::string_view> &names,
                  std::map<std::string, std::string> &options,
                  std::vector<std::string_view> &positional, std::string &error)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument.substr(0, 2) != "--") {
            positional.push_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            error = "unknown option '" + std::string(argument) + "'";
            return false;
        }
        if (equals != std::string_view::npos) {
            options[std::string(name)] = std::string(argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            options[std::string(name)] = std::string(arguments[++i]);
        } else {
            error = std::string(name) + " needs a value";
            return false;
        }
    }
    return true;
}

std::optional<Nanoseconds> durationOption(const std::map<std::string, std::string> &options,
                                          const std::string &name, Nanoseconds fallback,
                                          std::string &error)
{
    const auto found = options.find(name);
    if (found == options.end())
        return fallback;
    const auto micros = parseDurationMicros(found->second);
    if (!micros || *micros == 0) {
        error = durationError(name, found->second, "250us, 1.5ms or 2s");
        return std::nullopt;
    }
    return std::chrono::duration_cast<Nanoseconds>(
        std::chrono::microseconds(static_cast<std::int64_t>(*micros)));
}

std::optional<std::uint64_t> countOption(const std::map<std::string, std::string> &options,
                                         std::string &error)
{
    const auto found = options.find("--count");
    if (found == options.end())
        return 0;
    const auto value = parseCount(found->second);
    if (!value)
        error = "--count takes a whole number from 1, not '" + found->second + "'";
    return value;
}

int runGenerator(Session &session, const std::function<std::string(const std::string &)> &banner,
                 const Generate &generate, const char *step, const char *interval)
{
    Port *port = session.port();
    if (!port)
        return kExitFailure;
    SessionRegisters registers(*port);
    StopRequest stop;
    session.out().write(banner(port->label()));
    session.out().flush();
    DeadlineWaiter waiter;
    const GeneratorRun run = generate(registers, &stop.flag(), waiter);

    std::string text = counted(run.steps, step);
    if (run.missed)
        text += ", " + std::to_string(run.missed) + " dropped (the system held the program back)";
    if (run.stopped)
        text += ", stopped";
    text += "\n";
    const TimingStats &timing = run.timing;
    if (timing.count() == 0) {
        text += std::string("achieved ") + interval + ": too few to measure\n";
    } else {
        text += std::string("achieved ") + interval + ": mean " + formatDuration(timing.mean()) +
                ", shortest " + formatDuration(timing.shortest()) + ", longest " +
                formatDuration(timing.longest()) + " (worst error " +
                formatDuration(timing.worstError()) + ", 99% within " +
                formatDuration(timing.errorPercentile(0.99)) + ")\n";
    }
    session.out().write(text);
    // A port that went away is said once, as a watch says it: that it took
    // no restore either goes without saying.
    if (run.portLost)
        session.portFailed(*port, "stopped answering");
    else if (!run.restored)
        session.error("the lines of " + port->label() + " could not be put back as they were");
    stop.finished();
    return run.portLost || !run.restored ? kExitFailure : kExitOk;
}

} // namespace pinlamp::cli
