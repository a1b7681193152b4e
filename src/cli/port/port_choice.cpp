/*
 * Turns the text of a port option into a PortChoice and a choice back into text for messages. The
 * parsing itself is done by the platform's parsePortText; the code here sorts its result into one
 * of three kinds.
 */
#include "cli/port/port_choice.h"

#include "platform/hex_text.h"
#include "platform/standard_ports.h"

namespace pinlamp::cli {

namespace {

PortChoice standard(const ports::StandardPort &port)
{
    PortChoice choice;
    choice.kind = PortChoice::Kind::Standard;
    choice.selector = port.selector;
    choice.base = port.base;
    return choice;
}

} // namespace

PortChoice defaultPort() { return standard(ports::kDefaultPort); }

std::optional<PortChoice> parsePortChoice(std::string_view text, std::string &error)
{
    const auto parsed = ports::parsePortText(text, error);
    if (!parsed)
        return std::nullopt;
    if (parsed->standard)
        return standard(*parsed->standard);
    PortChoice choice;
    // A device path wins over a base. Neither kind sets the selector, which stays at its default
    // of 0.
    if (!parsed->device.empty()) {
        choice.kind = PortChoice::Kind::Device;
        choice.device = parsed->device;
    } else {
        choice.kind = PortChoice::Kind::Base;
        choice.base = parsed->base;
    }
    return choice;
}

const char *standardName(std::uint8_t selector)
{
    // A selector with no standard port gives "?", so callers can always build a string from the
    // result.
    const ports::StandardPort *port = ports::standardPortSelected(selector);
    return port ? port->name : "?";
}

std::string describe(const PortChoice &choice)
{
    switch (choice.kind) {
    case PortChoice::Kind::Standard:
        return std::string(standardName(choice.selector)) + " (" + hex(choice.base) + ")";
    case PortChoice::Kind::Base: return hex(choice.base);
    case PortChoice::Kind::Device: return choice.device;
    }
    // Reached only by a value outside the three kinds, as each of those returns above.
    return {};
}

} // namespace pinlamp::cli
