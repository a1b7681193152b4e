/*
 * Turns each configured parallel port into one readable line, built in a fixed order: name, base
 * address or the lack of one, a parenthesis with the friendly name and ranges, and last the --port
 * option.
 */
#include "system/windows/port_list.h"

#include "ports/hex_text.h"

namespace pinlamp::sys {

std::vector<std::string> configuredPortLines(const std::vector<windowshost::ConfiguredPort> &ports)
{
    if (ports.empty())
        return {"Windows lists no parallel port (Device Manager, \"Ports (COM & LPT)\"); a card's "
                "port appears there once its driver is installed"};
    std::vector<std::string> lines;
    for (const windowshost::ConfiguredPort &port : ports) {
        std::string line = "Windows lists " + port.name;
        std::string ranges;
        for (const windowshost::IoRange &range : port.ranges) {
            // An empty string marks the first range, so two ranges read "I/O a-b, c-d".
            ranges += ranges.empty() ? "I/O " : ", ";
            ranges += hex(static_cast<unsigned>(range.first)) + "-" +
                      hex(static_cast<unsigned>(range.last));
        }
        // Without a usable base the line says so and leaves out the --port advice, though the
        // ranges are still listed.
        const auto base = windowshost::portBase(port.ranges);
        line += base ? " at " + hex(*base) : " with no I/O range a port can use";
        std::string details = port.friendlyName;
        if (!ranges.empty())
            details += (details.empty() ? "" : "; ") + ranges;
        if (!details.empty())
            line += " (" + details + ")";
        if (base)
            line += ": --port " + hex(*base);
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace pinlamp::sys
