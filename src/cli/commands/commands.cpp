// The table of the tool's commands. A command lives in its own file and
// defines its entry there; adding one is a line here.
#include "cli/commands/command.h"



namespace pinlamp::cli {

extern const Command kListCommand;
extern const Command kReadCommand;
extern const Command kWriteCommand;
extern const Command kWatchCommand;
extern const Command kSelftestCommand;
extern const Command kPulseCommand;
extern const Command kPatternCommand;

namespace {

const Command *const kCommands[] = {
    &kListCommand,
    &kReadCommand,
    &kWriteCommand,
    &kWatchCommand,
    &kSelftestCommand,
    &kPulseCommand,
    &kPatternCommand,
};

} // namespace

std::span<const Command *const> commands() { return kCommands; }

const Command *findCommand(std::string_view name)
{
    for (const Command *command : commands()) {
        if (name == command->name)
            return command;
    }
    return nullptr;
}

} // namespace pinlamp::cli
