#pragma once

#include "ports/port.h"

#include "pinout/pinout.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace pinlamp::cli {

// A signal line of the connector as the tool names it: d0..d7 for the data
// lines, and the control and status lines by their signal in lower case.
struct Line {
    const char *name;
    int pin;
};

inline constexpr std::array<Line, 17> kLines{{
    {"strobe", 1}, {"d0", 2},  {"d1", 3},        {"d2", 4},      {"d3", 5},     {"d4", 6},
    {"d5", 7},     {"d6", 8},  {"d7", 9},        {"ack", 10},    {"busy", 11},  {"paperend", 12},
    {"select", 13}, {"autolf", 14}, {"error", 15}, {"init", 16}, {"selectin", 17},
}};

constexpr const pinout::Pin &pinOf(const Line &line) { return pinout::pin(line.pin); }

// The three registers of a port as read at one moment.
using Registers = ports::RegisterValues;

// Control bit 5 set: the port does not drive the data lines, which are
// then inputs that the data register reads.
constexpr bool dataLinesAreInputs(std::uint8_t control)
{
    return (control >> pinout::kDirectionBit) & 1;
}

constexpr std::uint8_t registerOf(const Line &line, const Registers &registers)
{
    switch (pinOf(line).reg) {
    case pinout::Register::Data: return registers.data;
    case pinout::Register::Status: return registers.status;
    case pinout::Register::Control: return registers.control;
    case pinout::Register::None: break;
    }
    return 0;
}

// High or low at the connector.
constexpr bool levelAt(const Line &line, const Registers &registers)
{
    return pinout::pinLevel(pinOf(line), registerOf(line, registers));
}

// Whether the port drives the line now (false: the line is read).
constexpr bool drivenByPort(const Line &line, std::uint8_t control)
{
    switch (pinOf(line).direction) {
    case pinout::Direction::Output: return true;
    case pinout::Direction::Bidirectional: return !dataLinesAreInputs(control);
    default: return false;
    }
}

// A line by its name or as "pN" with its pin number, in any case; null when
// nothing of that name exists.
const Line *findLine(std::string_view name);

// The names findLine knows, as an error about a name says them.
inline constexpr const char *kLineNames =
    "lines are d0..d7, strobe, autolf, init, selectin, ack, busy, paperend, select, error, "
    "or pN by pin (p1 to p17)";

constexpr const char *levelName(bool high) { return high ? "High" : "Low"; }

} // namespace pinlamp::cli
