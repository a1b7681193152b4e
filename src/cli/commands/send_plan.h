#pragma once

// The codes and timing that `send` and `triggers --from` take, as options
// on either verb's subcommand.
#include "cli/commands/common.h"
#include "cli/engines/trigger_sender.h"

#include <optional>
#include <string>
#include <vector>

namespace pinlamp::cli {

struct SendWords {
    std::vector<std::string> codes;
    std::optional<std::string> sweep;
    std::optional<std::string> width;
    std::optional<std::string> gap;
    std::optional<std::string> repeat;

    bool any() const { return !codes.empty() || sweep || width || gap || repeat; }
};

// Adds --sweep, --width, --gap and --repeat, and the CODE operands.
void addSendOptions(Tool &tool, CLI::App &verb, SendWords &words);

// The plan the words give; a usage error when they give none or a bad one.
SendPlan checkedSendPlan(const SendWords &words);

// "3 codes (1 to 3), 5.000 ms each, then 0 for 20.000 ms"
std::string describePlan(const SendPlan &plan);

} // namespace pinlamp::cli
