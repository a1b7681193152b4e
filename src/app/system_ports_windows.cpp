#include "app/port_list_windows.h"
#include "app/system_ports.h"

namespace pinlamp::app::systemports {

// Windows lists no port that the tool opens itself: its ports are the port
// driver's three, or a base through the port-I/O library.
std::optional<std::vector<PortEntry>> listed() { return std::nullopt; }

std::string noPortMessage() { return "the system lists no parallel port"; }

std::vector<std::string> notes() { return configuredPortLines(windowshost::configuredPorts()); }

std::string deviceProblem(const std::string &, const std::string &) { return {}; }

} // namespace pinlamp::app::systemports
