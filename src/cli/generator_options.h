#pragma once

#include "cli/command.h"
#include "cli/generators.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pinlamp::cli {

class Port;
class Session;
class StopRequest;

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

// Prints what the run achieved and says what went wrong; the exit status.
int reportRun(Session &session, Port &port, const GeneratorRun &run, const char *steps,
              const char *interval, StopRequest &stop);

} // namespace pinlamp::cli
