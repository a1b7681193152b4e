#pragma once

#include "cli/commands/command.h"
#include "cli/engines/engines.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pinlamp::cli {

class Session;

// The words of pulse and pattern: "--name VALUE" or "--name=VALUE" for the
// options in `names`, the rest in order. False, with a one-line reason, for
// an unknown or valueless option.
bool splitOptions(const Arguments &arguments, const std::vector<std::string_view> &names,
                  std::map<std::string, std::string> &options,
                  std::vector<std::string_view> &positional, std::string &error);

// A duration option ("250us", "1.5ms", "2s"), `fallback` when absent.
std::optional<Nanoseconds> durationOption(const std::map<std::string, std::string> &options,
                                          const std::string &name, Nanoseconds fallback,
                                          std::string &error);

// --count N (1 or more); 0, meaning until Ctrl+C, when absent.
std::optional<std::uint64_t> countOption(const std::map<std::string, std::string> &options,
                                         std::string &error);

// A generator run on the port, until its count or a stop request.
using Generate = std::function<GeneratorRun(PortRegisters &port, const std::atomic<bool> *stop,
                                            DeadlineWaiter &waiter)>;

// What pulse and pattern do once their arguments are read: say what runs
// (the `banner` for the port's label), run it on the session's port until
// its count or Ctrl+C or SIGTERM, then print what it achieved (how many of
// `step` made, the `interval` achieved) and what went wrong; the exit status.
int runGenerator(Session &session, const std::function<std::string(const std::string &)> &banner,
                 const Generate &generate, const char *step, const char *interval);

} // namespace pinlamp::cli
