#pragma once

#include "ports/port.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pinlamp::cli {

// Saves data and control (the direction with it) when made, and writes them
// back when it goes: data first, so that lines turned back to outputs drive
// the level they had.
class PortRestorer {
public:
    explicit PortRestorer(ports::Port &port);
    ~PortRestorer();
    PortRestorer(const PortRestorer &) = delete;
    PortRestorer &operator=(const PortRestorer &) = delete;

    bool saved() const { return m_saved; }
    std::uint8_t data() const { return m_data; }
    std::uint8_t control() const { return m_control; }
    // Writes the saved values back now, the first time it is called; true
    // when both writes reached the port.
    bool restore();

    // Makes the data lines outputs where the saved control has them as
    // inputs: control as saved with its direction bit clear, written only
    // then. True when they are outputs.
    bool makeDataOutputs();
    // Drives 0 on the data lines, as a sender of codes starts: 0 to data,
    // then control as saved with its direction bit clear, whatever it was.
    // True when both writes reached the port.
    bool driveDataZero();

private:
    ports::Port &m_port;
    bool m_saved = false;
    bool m_tried = false;
    bool m_restored = false;
    std::uint8_t m_data = 0;
    std::uint8_t m_control = 0;
};

// What is said when a port's lines could not be restored: "the lines of
// LPT1 (0x378) could not be put back as they were".
std::string notPutBackText(std::string_view label);

} // namespace pinlamp::cli
