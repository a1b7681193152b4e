/*
 * Supplies the Linux answers about real ports, asking for the port list again at each call with
 * the default parport paths.
 */
#include "app/port_list_linux.h"
#include "app/system_ports.h"

namespace pinlamp::app::systemports {

std::optional<std::vector<PortEntry>> listed()
{
    return listParports(linuxhost::systemKernel(), linuxhost::ParportPaths{});
}

std::string noPortMessage()
{
    return "the system lists no parallel port; " + linuxhost::noPortAdvice(linuxhost::ParportPaths{});
}

std::vector<std::string> notes() { return {}; }

std::string deviceProblem(const std::string &port, const std::string &code)
{
    // Refers to a line already printed, so it has to be shown after that one.
    return port + " cannot be used (" + code + "); the line above says why and the fix";
}

} // namespace pinlamp::app::systemports
