#pragma once

#include "cli/commands/command.h"
#include "cli/engines/engines.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pinlamp::cli {

class Session;

// A duration option's value ("250us", "1.5ms", "2s"), `fallback` when it
// was not given; nothing, with a one-line reason, when it is no duration or
// zero.
std::optional<Nanoseconds> durationValue(const char *option, const std::optional<std::string> &text,
                                         Nanoseconds fallback, std::string &error);

// --count N (1 or more); 0, meaning until Ctrl+C, when it was not given.
std::optional<std::uint64_t> countValue(const std::optional<std::string> &text, std::string &error);

// A generator run on the port, until its count or a stop request.
using Generate = std::function<GeneratorRun(ports::Port &port, const std::atomic<bool> *stop,
                                            DeadlineWaiter &waiter)>;

// What pulse and pattern do once their arguments are read: say what runs
// (the `banner` for the port's label), run it on the session's port until
// its count or Ctrl+C or SIGTERM, then print what it achieved (how many of
// `step` made, the `interval` achieved) and what went wrong; the exit status.
int runGenerator(Session &session, const std::function<std::string(const std::string &)> &banner,
                 const Generate &generate, const char *step, const char *interval);

// The action of pulse and pattern: `run` (runPulse, runPattern) on the
// session's port with `options`, which get the stop request; `banner` says
// what runs, for the port's label.
template <typename Options>
Action generatorAction(Options options,
                       GeneratorRun (*run)(ports::Port &, const Options &, DeadlineWaiter &),
                       std::function<std::string(const std::string &)> banner, const char *step,
                       const char *interval)
{
    return [=](Session &session) mutable {
        const auto generate = [&](ports::Port &port, const std::atomic<bool> *stop,
                                  DeadlineWaiter &waiter) {
            options.stop = stop;
            return run(port, options, waiter);
        };
        return runGenerator(session, banner, generate, step, interval);
    };
}

} // namespace pinlamp::cli
