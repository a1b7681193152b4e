#pragma once

// What a real PC's system knows of its ports, for the System that openSystem
// builds on it: one file per system (system_ports_linux.cpp,
// system_ports_windows.cpp), picked by the build. The virtual PC keeps
// System's defaults.
#include "app/system.h"

namespace pinlamp::app::systemports {

std::optional<std::vector<PortEntry>> listed();
std::string noPortMessage();
std::vector<std::string> notes();
std::string deviceProblem(const std::string &port, const std::string &code);

} // namespace pinlamp::app::systemports
