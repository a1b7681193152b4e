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

// Lines for --help: each scenario and fault with a short explanation.
const char *scenarioHelp();

} // namespace pinlamp::virtualpc
