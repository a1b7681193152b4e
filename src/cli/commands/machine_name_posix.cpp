/*
 * Builds the name from what uname reports, with a fixed text when that fails.
 */
#include "cli/commands/machine_name.h"

#include <sys/utsname.h>

namespace pinlamp::cli {

std::string machineName()
{
    utsname name{};
    if (uname(&name) != 0)
        return "this machine";
    return std::string(name.sysname) + " " + name.release + " (" + name.machine + ")";
}

} // namespace pinlamp::cli
