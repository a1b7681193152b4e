#pragma once

#include "app/system.h"

#include <vector>

namespace pinlamp::cli {

class Session;

// One port of the system as `list` shows it; the ports the system itself
// lists come from the session's app::System.
using PortEntry = app::PortEntry;

// The three ports the port driver knows, through the session's connection.
// Why there is no port access at all is the session's connection problem.
std::vector<PortEntry> listDriverPorts(Session &session);

// The help's words on the ports this system reaches; the build picks the
// file for the system (system_help_linux.cpp, system_help_windows.cpp or
// system_help_none.cpp).
namespace systemports {

// The help's lines for --port, and write's note on what stays on the port
// after the program ends.
extern const char *const kPortHelp;
extern const char *const kLatchNote;

} // namespace systemports

} // namespace pinlamp::cli
