// list: every port the system has, and whether it can be used now.
#include "cli/commands/common.h"
#include "ports/hex_text.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace pinlamp::cli {

namespace {

// Problems met while listing go out as errors but do not end the command: the ports that were
// found are still returned.
std::vector<sys::PortEntry> systemPorts(Session &session)
{
    std::vector<std::string> problems;
    std::vector<sys::PortEntry> entries = session.system().listPorts(problems);
    for (const std::string &problem : problems)
        session.error(problem);
    return entries;
}

// Prints the table in two passes, the first for the column widths and the second for the rows. An
// empty list gives the system's own message and a failure, with no table.
int runList(Session &session)
{
    const std::vector<sys::PortEntry> entries = systemPorts(session);
    if (entries.empty()) {
        session.error(session.system().noPortMessage());
        return kExitFailure;
    }
    // The widths start at the lengths of "PORT" and "MODES", so short entries cannot make a column
    // narrower than its heading. "/dev/parport0" has 13 characters and, with 2 for the gap, makes
    // the first column 15 wide.
    std::size_t nameWidth = 4;
    std::size_t modesWidth = 5;
    for (const sys::PortEntry &entry : entries) {
        nameWidth = std::max(nameWidth, entry.name.size());
        modesWidth = std::max(modesWidth, entry.modes.size());
    }
    Sink &out = session.out();
    out.write(column("PORT", nameWidth + 2, 2) + column("BASE", 8, 2) +
              column("MODES", modesWidth + 2, 2) + "STATE\n");
    bool anyUsable = false;
    for (const sys::PortEntry &entry : entries) {
        anyUsable = anyUsable || entry.usable;
        // The base is optional and is tested before it is read; an unknown one shows as "?", and
        // unreported modes as "-".
        out.write(column(entry.name, nameWidth + 2, 2) +
                  column(entry.base ? hex(*entry.base) : "?", 8, 2) +
                  column(entry.modes.empty() ? "-" : entry.modes, modesWidth + 2, 2) +
                  (entry.usable ? "usable" : "not usable: " + entry.problem) + "\n");
    }
    for (const std::string &line : session.system().portNotes())
        out.write(line + "\n");
    if (const std::string route = session.system().portRoute(); !route.empty())
        out.write("reached through " + route + "\n");
    // One usable port is enough for success, whatever state the others are in.
    return anyUsable ? kExitOk : kExitFailure;
}

} // namespace

// The verb has no options, so runList is handed to runVerb as it is.
void addListVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "list", "every port the system has, and whether it can be used now",
        "Shows each port: its name (the /dev/parportN device on Linux; LPT1, LPT2,\n"
        "LPT3 through the port driver), its base address, the modes the system reports\n"
        "for it (SPP, bidirectional, EPP, ECP; '-' when the system does not say), and\n"
        "whether it can be used now, and if not, why and what to do.\n"
        "Exit status 0 when at least one port can be used.\n");
    verb.callback([&tool] { tool.runVerb(runList); });
}

} // namespace pinlamp::cli
