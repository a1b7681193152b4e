/*
 * Gives builds without port access a system that always fails and points to --virtual.
 */
#include "system/home_system.h"

namespace pinlamp::sys {

std::unique_ptr<System> openHomeSystem(std::string &error, DocumentOpener)
{
    error = "this build has no port access; try --virtual";
    return nullptr;
}

std::string runningProgramPath() { return {}; }

} // namespace pinlamp::sys
