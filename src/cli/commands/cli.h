#pragma once

#include "system/system.h"
#include "cli/formats/formats.h"

#include <functional>
#include <memory>
#include <string>

namespace pinlamp::cli {

// Makes the system the tool runs on; null with a one-line reason when the
// options name none (a scenario that does not parse).
using SystemOpener =
    std::function<std::unique_ptr<sys::System>(const sys::Options &, std::string &error)>;

// The whole tool: reads the options and the command, then runs it. Returns
// the exit status.
int runCli(int argc, char **argv, Sink &out, Sink &err, const SystemOpener &openSystem);

// The tool's help, and a command's.
std::string toolHelp();
std::string commandHelp(const struct Command &command);

} // namespace pinlamp::cli
