#pragma once

#include "system/system.h"

// The real PC's system, one file per operating system, picked by the build.
namespace pinlamp::sys {

std::unique_ptr<System> openHomeSystem(std::string &error, DocumentOpener opener);

// The full path of the running program's file.
std::string runningProgramPath();

} // namespace pinlamp::sys
