#pragma once

#include "cli/port_registers.h"

#include <ostream>
#include <string>
#include <vector>

namespace pinlamp::cli {

// The exit statuses of these commands.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Each takes the words after its own name, prints its report to `out` and
// its complaints to `err`, and returns the exit status. Ctrl+C and SIGTERM
// end them early with the port put back as it was.

// selftest [--plug WIRING] [--json]
int selftestCommand(PortRegisters &port, const std::string &portName,
                    const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// pulse LINE --width DURATION [--period DURATION] [--count N]
int pulseCommand(PortRegisters &port, const std::string &portName,
                 const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// pattern walk|count|value=0xNN [--step DURATION] [--count N]
int patternCommand(PortRegisters &port, const std::string &portName,
                   const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// The lines of the usage text for the three commands.
const char *selftestUsage();

} // namespace pinlamp::cli
