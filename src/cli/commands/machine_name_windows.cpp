/*
 * Gives one fixed name and asks the system nothing.
 */
#include "cli/commands/machine_name.h"

namespace pinlamp::cli {

std::string machineName() { return "Windows"; }

} // namespace pinlamp::cli
