#pragma once

#include "homes/windows/configured_ports.h"

#include <string>
#include <vector>

namespace pinlamp::sys {

// What Windows' configuration manager knows of its parallel ports, one line
// each with the base to give --port (so a user learns a PCIe card's base),
// or one line saying there are none.
std::vector<std::string> configuredPortLines(const std::vector<windowshost::ConfiguredPort> &ports);

} // namespace pinlamp::sys
