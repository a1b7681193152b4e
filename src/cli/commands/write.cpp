// write: sets output lines to levels at the pin, then reads back what the
// port took.
#include "cli/commands/common.h"
#include "cli/formats/lines.h"
#include "ports/number_text.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cctype>
#include <cstdio>

namespace pinlamp::cli {

namespace {

// Sets output lines of the port and checks that it took them. checkedAssignments turns each
// LINE=VALUE word into an Assignment through parseAssignment, and all words must pass before
// runWrite starts. runWrite reads the registers, merges the assignments into a wanted copy, writes
// the touched data and control registers once each, and reads back to compare levels at the pins.
// The order of the two writes depends on the wanted direction of the data lines.
struct Assignment {
    // Tells which fields count: Line uses line and high, Data uses data, Direction uses
    // dataInputs. The others keep their defaults.
    enum class Kind { Line, Data, Direction };
    Kind kind = Kind::Line;
    // Must point into kLines, since runWrite works out the index of the line from this address;
    // null for the other kinds.
    const Line *line = nullptr;
    bool high = false;          // Line
    std::uint8_t data = 0;      // Data
    bool dataInputs = false;    // Direction
};

std::string lower(std::string_view text)
{
    std::string result(text);
    // tolower is defined only for EOF and values that fit an unsigned char, so a negative char has
    // to be converted first.
    for (char &c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Gives no value for anything but the six spellings, in either case of letters; an empty text is
// refused that way too.
std::optional<bool> parseLevel(std::string_view text)
{
    const std::string value = lower(text);
    if (value == "1" || value == "high" || value == "h")
        return true;
    if (value == "0" || value == "low" || value == "l")
        return false;
    return std::nullopt;
}

// On failure returns nullopt with error filled in; on success error is left alone. The words data
// and dir are handled before the search for a line, as they stand for a register and a direction.
std::optional<Assignment> parseAssignment(std::string_view argument, std::string &error)
{
    const auto equals = argument.find('=');
    // Position 0 means that the name is missing. An empty value as in "d0=" passes here and is
    // refused further down by parseLevel.
    if (equals == std::string_view::npos || equals == 0) {
        error = std::string(1, '\'').append(argument).append("' is not LINE=VALUE");
        return std::nullopt;
    }
    const std::string_view key = argument.substr(0, equals);
    const std::string_view value = argument.substr(equals + 1);
    Assignment assignment;
    const std::string name = lower(key);
    if (name == "data") {
        const auto byte = ports::parseByte(value);
        if (!byte) {
            error = ports::takesAByte("data", value);
            return std::nullopt;
        }
        assignment.kind = Assignment::Kind::Data;
        assignment.data = *byte;
        return assignment;
    }
    if (name == "dir") {
        const std::string direction = lower(value);
        if (direction != "in" && direction != "out") {
            error = "dir takes in or out, not '" + std::string(value) + "'";
            return std::nullopt;
        }
        assignment.kind = Assignment::Kind::Direction;
        assignment.dataInputs = direction == "in";
        return assignment;
    }
    const Line *line = findLine(key);
    if (!line) {
        error = "unknown line '" + std::string(key) +
                "'; lines are d0..d7, strobe, autolf, init, selectin, or pN by pin";
        return std::nullopt;
    }
    // The line as the user wrote it, and the other name it goes by.
    const bool byPin = lower(key) != line->name;
    // Gives both names, so a line typed as pN is shown with its name in brackets, and one typed by
    // name with its pin number.
    const std::string named = std::string(key) + " (" +
                              (byPin ? std::string(line->name) : "pin " + std::to_string(line->pin)) +
                              ")";
    // Comes before the level is parsed, so that an input line is reported as such even when the
    // value is wrong as well.
    if (pinOf(*line).direction == pinout::Direction::Input) {
        error = named + " is an input; it cannot be written";
        return std::nullopt;
    }
    const auto level = parseLevel(value);
    if (!level) {
        error = std::string(key) + " takes 1 or 0 (high or low at the pin), not '" +
                std::string(value) + "'";
        return std::nullopt;
    }
    assignment.line = line;
    assignment.high = *level;
    return assignment;
}

// Changes the direction bit and leaves the other control bits as they are. If the bit number were
// 5, the mask would be 0x20, and 0x0C would become 0x2C for inputs and 0x0C again for outputs. The
// casts are needed because the operators work in int.
std::uint8_t withDirection(std::uint8_t control, bool dataInputs)
{
    const auto bit = static_cast<std::uint8_t>(1u << pinout::kDirectionBit);
    return dataInputs ? static_cast<std::uint8_t>(control | bit)
                      : static_cast<std::uint8_t>(control & ~bit);
}

// Returns early when a register cannot be read or written. Differences found on reading back do
// not end it; they are reported one by one and make the status a failure.
int runWrite(Session &session, const std::vector<Assignment> &assignments)
{
    ports::Port *port = session.port();
    if (!port)
        return kExitFailure;
    Registers before;
    if (!ports::readAll(*port, before)) {
        session.portFailed(*port, "cannot be read");
        return kExitFailure;
    }

    // Starts from what the port holds, so that bits no assignment names are written back
    // unchanged.
    Registers wanted = before;
    bool dataTouched = false;
    bool controlTouched = false;
    bool directionTouched = false;
    std::array<bool, kLines.size()> lineTouched{};
    for (const Assignment &assignment : assignments) {
        switch (assignment.kind) {
        case Assignment::Kind::Data:
            // Assignments act on the same copy in the order given, so the later one wins:
            // "data=0x00 d0=1" ends as 0x01, "d0=1 data=0x00" as 0x00.
            wanted.data = assignment.data;
            dataTouched = true;
            // The whole byte was asked for, so every line in the data register is to be checked
            // when read back.
            for (std::size_t i = 0; i < kLines.size(); ++i)
                lineTouched[i] = lineTouched[i] || pinOf(kLines[i]).reg == pinout::Register::Data;
            break;
        case Assignment::Kind::Direction:
            wanted.control = withDirection(wanted.control, assignment.dataInputs);
            controlTouched = directionTouched = true;
            break;
        case Assignment::Kind::Line: {
            const pinout::Pin &pin = pinOf(*assignment.line);
            if (pin.reg == pinout::Register::Data) {
                wanted.data = pinout::withPinLevel(pin, wanted.data, assignment.high);
                dataTouched = true;
            } else {
                // Control lines go through withPinLevel like the data lines, because high at the
                // pin is not a set bit for each of them.
                wanted.control = pinout::withPinLevel(pin, wanted.control, assignment.high);
                controlTouched = true;
            }
            // The distance from the start of kLines is the index, which holds only while line
            // points into that array.
            lineTouched[static_cast<std::size_t>(assignment.line - kLines.data())] = true;
            break;
        }
        }
    }

    // Turning the data lines into inputs goes first, so that new data is
    // never driven on the way; turning them into outputs goes last, so that
    // they come up with the new data.
    const bool controlFirst = dataLinesAreInputs(wanted.control);
    // An untouched register counts as a success and is not written, so the calls below can be
    // chained. A failed write is reported here, and the callers only return.
    const auto writeRegister = [&](bool touched, ports::Register reg, std::uint8_t value) {
        if (touched && !port->write(reg, value)) {
            session.portFailed(*port, "cannot be written");
            return false;
        }
        return true;
    };
    // At most one of the two control writes runs. For "dir=in data=0x55" control goes first; for
    // "dir=out data=0x55" the data is in the register before the lines start to drive.
    if (controlFirst && !writeRegister(controlTouched, ports::Register::Control, wanted.control))
        return kExitFailure;
    if (!writeRegister(dataTouched, ports::Register::Data, wanted.data))
        return kExitFailure;
    if (!controlFirst && !writeRegister(controlTouched, ports::Register::Control, wanted.control))
        return kExitFailure;

    Registers after;
    if (!ports::readAll(*port, after)) {
        session.portFailed(*port, "cannot be read back");
        return kExitFailure;
    }
    int status = kExitOk;
    const bool dataInputs = dataLinesAreInputs(after.control);
    // Compared only when dir was given. A port that stays in the other direction would otherwise
    // show up merely as odd data levels.
    if (directionTouched && dataInputs != dataLinesAreInputs(wanted.control)) {
        session.error(port->label() + " did not take dir=" +
                      (dataLinesAreInputs(wanted.control) ? "in" : "out") +
                      ": its data lines are still " + (dataInputs ? "inputs" : "outputs"));
        status = kExitFailure;
    }
    bool latchedOnly = false;
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        const Line &line = kLines[i];
        if (!lineTouched[i])
            continue;
        // Asks about the direction read back, not the wanted one. A line the port does not drive
        // shows the level put on it from outside, so comparing it with the wanted level would
        // prove nothing.
        if (!drivenByPort(line, after.control)) {
            latchedOnly = true;
            continue;
        }
        // Both sides are levels at the pin, so inverted lines need no special care here or in the
        // message.
        const bool want = levelAt(line, wanted);
        if (levelAt(line, after) != want) {
            session.error(port->label() + " did not take " + line.name + "=" + (want ? "1" : "0") +
                          ": pin " + std::to_string(line.pin) + " reads " +
                          levelName(levelAt(line, after)));
            status = kExitFailure;
        }
    }
    // Said once however many data lines are concerned, and the status is not changed by it.
    if (latchedOnly)
        session.error("note: the data lines are inputs (dir=in), so the data written is kept in "
                      "the port but not driven onto the pins");
    // The next program may find the lines turned back (ppdev makes them
    // outputs for each new user), so what they read as inputs is told now.
    if (dataInputs) {
        // Two hex digits are enough for a byte, so "0x" with the digits and the closing zero takes
        // 5 of the 8 characters.
        char pins[8];
        std::snprintf(pins, sizeof pins, "0x%02X", static_cast<unsigned>(after.data));
        session.out().write(port->label() + ": the data lines are inputs; pins 2-9 read " +
                            pins + "\n");
    }
    return status;
}

// The assignments in the order given; a usage error at the first that is
// wrong, so that none of them is carried out.
std::vector<Assignment> checkedAssignments(const std::vector<std::string> &words)
{
    // Refuses an empty list, which would otherwise read the port, write nothing and end as a
    // success.
    if (words.empty())
        throw UsageError("write needs at least one LINE=VALUE");
    std::vector<Assignment> assignments;
    for (const std::string &word : words) {
        std::string error;
        const auto assignment = parseAssignment(word, error);
        if (!assignment)
            throw UsageError(error);
        assignments.push_back(*assignment);
    }
    return assignments;
}

} // namespace

// Registers the verb with its operands and help. The words are parsed later, in the callback, when
// the command line has been read.
void addWriteVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "write", "sets output lines; values are levels at the pin",
        "Sets lines in the order given, then reads the port back and says which value\n"
        "it did not take (a write that fails silently is a known fault of some cards);\n"
        "then the exit status is 1.\n");
    // Owned jointly with the callback, because addOperands is given the vector itself and this
    // function returns before the callback runs.
    auto words = std::make_shared<std::vector<std::string>>();
    tool.addOperands(verb, "LINE=VALUE",
                     "LINE is d0..d7, strobe, autolf, init, selectin, or pN by pin\n"
                     "number (p1 to p9, p14, p16, p17); VALUE is 1 or 0 (also high\n"
                     "or low): the level at the pin; the tool inverts the bits of\n"
                     "Strobe, AutoLF and SelectIn itself;\n"
                     "data=BYTE: all eight data lines at once (0x55, or 85);\n"
                     "dir=in|out: the data lines as inputs (the port stops driving\n"
                     "them) or outputs",
                     *words, shownRequired(true));
    // What stays on the port after the program ends differs between systems.
    verb.footer(std::string("\n") + systemports::kLatchNote);
    verb.callback([&tool, words] {
        // Stays outside runVerb, so that a wrong word throws before the work on the port begins.
        // The lambda below borrows this vector, which lives until the callback ends.
        const std::vector<Assignment> assignments = checkedAssignments(*words);
        tool.runVerb([&](Session &session) { return runWrite(session, assignments); });
    });
}

} // namespace pinlamp::cli
