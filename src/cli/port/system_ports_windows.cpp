/*
 * Gives the Windows answers about the system's ports: no structured entries and no per-device
 * problem, so the configured ports appear as the text lines that notes() builds on each call.
 */
#include "cli/port/port_list_windows.h"

namespace pinlamp::cli::systemports {

// An empty optional says that there is no list, which an empty vector would not.
std::optional<std::vector<PortEntry>> listed() { return std::nullopt; }

std::string noPortMessage() { return "the system lists no parallel port"; }

std::vector<std::string> notes() { return configuredPortLines(windowshost::configuredPorts()); }

std::string deviceProblem(const std::string &, const std::string &) { return {}; }

const char *const kPortHelp =
    "                or any base address such as 0xD010 (the port driver reaches only\n"
    "                0x378, 0x278 and 0x3BC; another base, through the port-I/O library)\n";

const char *const kLatchNote =
    "On a real port the latches keep their values after the program ends; on the\n"
    "virtual PC each run starts afresh.\n";

} // namespace pinlamp::cli::systemports
