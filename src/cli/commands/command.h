#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pinlamp::cli {

class Session;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1; // the port cannot be used, or did not do what was asked
inline constexpr int kExitBadArguments = 2;   // the arguments are wrong

// What a command does once its arguments are read: runs on the session and
// returns the exit status.
using Action = std::function<int(Session &session)>;

using Arguments = std::vector<std::string_view>;

// One command of the tool. Reading the arguments is kept apart from running
// so that nothing reaches a port when they are wrong.
struct Command {
    const char *name;
    const char *synopsis; // what follows the name in the usage: "[--json]"
    const char *summary;  // one line for the tool's help
    const char *details;  // the command's own help, after its usage line
    // An empty action, with a one-line reason in `error`, when the
    // arguments are wrong.
    Action (*parse)(const Arguments &arguments, std::string &error);
};

// Every command, in the order the help lists them.
std::span<const Command *const> commands();

const Command *findCommand(std::string_view name);

} // namespace pinlamp::cli
