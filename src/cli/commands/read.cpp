// read: the three registers, and each line's direction and level at the pin.
#include "cli/commands/common.h"
#include "cli/formats/lines.h"
#include "ports/hex_text.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace pinlamp::cli {

namespace {

const char *direction(const Line &line, std::uint8_t control)
{
    return drivenByPort(line, control) ? "out" : "in";
}

std::string asText(const ports::Port &port, const Registers &registers)
{
    std::string text = "port " + port.label() + "\n";
    text += "registers: data " + hexByte(registers.data) + "  status " +
            hexByte(registers.status) + "  control " + hexByte(registers.control) + "\n";
    text += std::string("data lines: ") +
            (dataLinesAreInputs(registers.control) ? "inputs" : "outputs") + "\n";
    text += "PIN  LINE      SIGNAL    DIR  LEVEL\n";
    for (const Line &line : kLines) {
        char pin[8];
        std::snprintf(pin, sizeof pin, "%3d  ", line.pin);
        std::string row = pin + column(line.name, 10, 0) + column(pinOf(line).signal, 10, 0) +
                          column(direction(line, registers.control), 5, 0) +
                          levelName(levelAt(line, registers));
        if (pinOf(line).inverted)
            row = column(row, 39, 0) + "inverted";
        text += row + "\n";
    }
    return text;
}

std::string asJson(const ports::Port &port, const Registers &registers)
{
    Json lines = Json::array();
    for (const Line &line : kLines) {
        lines.push_back({{"name", line.name},
                         {"signal", pinOf(line).signal},
                         {"pin", line.pin},
                         {"direction", direction(line, registers.control)},
                         {"level", levelName(levelAt(line, registers))},
                         {"inverted", pinOf(line).inverted}});
    }
    return jsonText({{"port", port.label()},
                     {"registers",
                      {{"data", registers.data},
                       {"status", registers.status},
                       {"control", registers.control}}},
                     {"data_lines", dataLinesAreInputs(registers.control) ? "in" : "out"},
                     {"lines", lines}});
}

int runRead(Session &session, bool json)
{
    ports::Port *port = session.port();
    if (!port)
        return kExitFailure;
    Registers registers;
    if (!ports::readAll(*port, registers)) {
        session.portFailed(*port, "cannot be read");
        return kExitFailure;
    }
    session.out().write(json ? asJson(*port, registers) : asText(*port, registers));
    // Windows has two ways to the port: say which one this was.
    if (const std::string route = session.system().portRoute(); !route.empty() && !json)
        session.out().write("reached through " + route + "\n");
    return kExitOk;
}

} // namespace

void addReadVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "read", "the three registers, and the direction and level of each of the 17 lines",
        "Shows the data, status and control registers in hex, whether the data lines\n"
        "are outputs or inputs, and for each line its pin on the 25-pin connector, its\n"
        "name, its direction and its level at the pin (High or Low). The lines that the\n"
        "port inverts (Strobe, AutoLF, SelectIn, Busy) are marked: their level at the\n"
        "pin is the opposite of their register bit.\n");
    auto json = std::make_shared<bool>(false);
    tool.addFlag(verb, "--json", "the same as one JSON object (its shape is in pinlamp-cli(1))",
                 *json);
    verb.callback([&tool, json] {
        tool.runVerb([json](Session &session) { return runRead(session, *json); });
    });
}

} // namespace pinlamp::cli
