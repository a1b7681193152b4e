/*
 * Builds one list entry for each standard port, present or not, and gives the reason when a port
 * cannot be used.
 */
#include "cli/port/port_list.h"

#include "cli/port/port_choice.h"
#include "cli/port/session.h"
#include "platform/hex_text.h"
#include "platform/standard_ports.h"

namespace pinlamp::cli {

std::vector<PortEntry> listDriverPorts(Session &session)
{
    // The reference is valid even when the connection failed, so the problem text must be checked
    // before any probing. Reading it prints nothing; the entries only point to a message shown
    // elsewhere.
    TLptPortConnection &connection = session.anyConnection();
    const std::string problem = session.connectionProblem();
    std::vector<PortEntry> entries;
    for (const ports::StandardPort &slot : ports::kStandardPorts) {
        PortEntry entry;
        entry.name = slot.name;
        entry.base = slot.base;
        if (!problem.empty()) {
            entry.problem = "no port access (see above)";
        } else if (adapterAnswers(connection, slot.selector)) {
            entry.usable = true;
        } else {
            entry.problem = "no adapter answers at " + hex(slot.base);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace pinlamp::cli
