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

// What a command makes of its words once they are read: the action, or an
// empty one with a one-line reason in `error` when a value is wrong.
using Reader = std::function<Action(std::string &error)>;

class Syntax;

// One command of the tool. Reading the arguments is kept apart from running
// so that nothing reaches a port when they are wrong.
struct Command {
    const char *name;
    const char *summary; // one line for the tool's help
    const char *details; // the command's own help, between its usage line and its options
    // The reason given for a word that the command does not take; "{}"
    // stands for the word.
    const char *unknownWord;
    // Declares the command's options and operands, with their help, bound
    // to the values that the reader it returns checks.
    Reader (*declare)(Syntax &syntax);
};

// Every command, in the order the help lists them.
std::span<const Command *const> commands();

const Command *findCommand(std::string_view name);

} // namespace pinlamp::cli
