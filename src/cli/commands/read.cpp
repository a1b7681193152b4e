// read: the three registers, and each line's direction and level at the pin,
// or only those of the lines named.
#include "cli/commands/common.h"
#include "cli/formats/lines.h"
#include "ports/hex_text.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace pinlamp::cli {

namespace {

// Takes the control register because the side that drives a data line depends on it: the same line
// can be "out" in one reading and "in" in another.
const char *direction(const Line &line, std::uint8_t control)
{
    return drivenByPort(line, control) ? "out" : "in";
}

using Lines = std::vector<const Line *>;

// Builds the table from one set of register values; it does not touch the port's registers itself,
// so the rows and the header agree with each other.
std::string asText(const ports::Port &port, const Registers &registers, const Lines &lines)
{
    std::string text = "port " + port.label() + "\n";
    text += "registers: data " + hexByte(registers.data) + "  status " +
            hexByte(registers.status) + "  control " + hexByte(registers.control) + "\n";
    text += std::string("data lines: ") +
            (dataLinesAreInputs(registers.control) ? "inputs" : "outputs") + "\n";
    text += "PIN  LINE      SIGNAL    DIR  LEVEL\n";
    for (const Line *named : lines) {
        const Line &line = *named;
        char pin[8];
        // The pin takes three places and two spaces, 5 characters in all. With the columns of 10,
        // 10 and 5 that follow, the level starts at offset 30, under LEVEL in the heading; a
        // changed width needs the heading changed too.
        std::snprintf(pin, sizeof pin, "%3d  ", line.pin);
        std::string row = pin + column(line.name, 10, 0) + column(pinOf(line).signal, 10, 0) +
                          column(direction(line, registers.control), 5, 0) +
                          levelName(levelAt(line, registers));
        // The row is first padded to 39 so that the marks line up whether the level reads High or
        // Low.
        if (pinOf(line).inverted)
            row = column(row, 39, 0) + "inverted";
        text += row + "\n";
    }
    return text;
}

// Gives the same facts as asText, but with the registers as plain numbers rather than hex text,
// and with the inversion as a boolean on each line.
std::string asJson(const ports::Port &port, const Registers &registers, const Lines &shown)
{
    // Made an array explicitly, because a default Json value is null. Each push_back then adds one
    // object, its pairs of name and value being read as members.
    Json lines = Json::array();
    for (const Line *named : shown) {
        const Line &line = *named;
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

// Reads the registers once and formats that one snapshot, so directions and levels in the output
// belong to the same moment as the register values. When the read fails, nothing goes to the
// output and the exit status is a failure.
int runRead(Session &session, bool json, const Lines &lines)
{
    ports::Port *port = session.port();
    if (!port)
        return kExitFailure;
    Registers registers;
    if (!ports::readAll(*port, registers)) {
        session.portFailed(*port, "cannot be read");
        return kExitFailure;
    }
    // The route line that follows is left out with --json, since text after the object would break
    // a reader that expects one JSON value.
    session.out().write(json ? asJson(*port, registers, lines) : asText(*port, registers, lines));
    // Windows has two ways to the port: say which one this was.
    if (const std::string route = session.system().portRoute(); !route.empty() && !json)
        session.out().write("reached through " + route + "\n");
    return kExitOk;
}

// The lines named, in the order given; every line in pin order when none
// is. A name that is no line is a usage error, before any port is opened.
Lines checkedLines(const std::vector<std::string> &names)
{
    // The list holds pointers to lines, not copies. A name given twice is kept twice, so "d0 d0"
    // shows two rows.
    Lines lines;
    for (const std::string &name : names) {
        const Line *line = findLine(name);
        if (!line)
            throw UsageError("unknown line '" + name + "'; " + kLineNames);
        lines.push_back(line);
    }
    // Tests the names, not the result: a bad name has already thrown, so an empty list here means
    // that none was given.
    if (names.empty()) {
        for (const Line &line : kLines)
            lines.push_back(&line);
    }
    return lines;
}

} // namespace

void addReadVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "read", "the three registers, and the direction and level of the lines",
        "Shows the data, status and control registers in hex, whether the data lines\n"
        "are outputs or inputs, and for each line its pin on the 25-pin connector, its\n"
        "name, its direction and its level at the pin (High or Low). The lines that the\n"
        "port inverts (Strobe, AutoLF, SelectIn, Busy) are marked: their level at the\n"
        "pin is the opposite of their register bit. Given LINEs, it shows those lines\n"
        "only, in the order given.\n");
    // The flag and the names are filled during parsing, after this function has returned, so both
    // are shared with the callback.
    auto json = std::make_shared<bool>(false);
    auto names = std::make_shared<std::vector<std::string>>();
    tool.addFlag(verb, "--json", "the same as one JSON object (its shape is in pinlamp-cli(1))",
                 *json);
    Shown repeated;
    repeated.repeated = true;
    tool.addOperands(verb, "LINE",
                     "d0..d7, strobe, autolf, init, selectin, ack, busy,\n"
                     "paperend, select, error, or pN by pin (p1 to p17)",
                     *names, repeated);
    verb.callback([&tool, json, names] {
        const Lines lines = checkedLines(*names);
        tool.runVerb([json, &lines](Session &session) { return runRead(session, *json, lines); });
    });
}

} // namespace pinlamp::cli
