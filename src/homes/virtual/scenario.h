#pragma once

#include "homes/virtual/virtual_pc.h"

#include <string>
#include <string_view>
#include <vector>

namespace pinlamp::virtualpc {

// Sets `pc` up as "NAME[,FAULT...]" ("" means "demo"). False, with a
// one-line message that names the valid scenarios and faults, on bad text;
// `pc` is then left as it was.
bool configureScenario(VirtualPc &pc, std::string_view text, std::string &error);

// Every scenario's name, in the order the help lists them.
std::vector<std::string_view> scenarioNames();

// A scenario or a fault as the help shows it: its name, and what it does,
// with line breaks where a console's help breaks it (a box joins the lines).
struct HelpRow {
    std::string_view name;
    std::string_view text;
};

// Every scenario, then every fault, in the order the help lists them.
std::vector<HelpRow> scenarioRows();
std::vector<HelpRow> faultRows();

// The heading of the faults, which says how they are given.
inline constexpr const char *kFaultsHeading =
    "Faults, devices and cables, after a comma to any scenario (no-plug,open:13):";

// Lines for a console's --help: each scenario, then the faults under their
// heading, each with its explanation.
std::string scenarioHelp();

} // namespace pinlamp::virtualpc
