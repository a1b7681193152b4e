#pragma once

#include "ports/port.h"

#include <cstdint>

namespace pinlamp::cli {

enum class DataInputsVerdict {
    Inputs,        // the data lines are inputs now
    LatchReadBack, // the data register reads what the port writes
    EcrMode,       // the extended control register's mode keeps them outputs
    PortFailed,
};

struct DataInputs {
    DataInputsVerdict verdict = DataInputsVerdict::PortFailed;
    std::uint8_t ecr = 0;
    const char *modeName = ""; // the ECR's mode, where there is one
};

// Makes the data lines inputs (control bit 5), after checking that they
// can be: where the port has an ECR, that its mode (bits 7 to 5) is PS/2 or
// EPP, which turn the lines around; then that the data register does not
// read back two values written to the latch, as a port that cannot turn
// them around does. A record from such a port would be of what it writes,
// so it is refused. The latch written for the check drives nothing on a
// port that turned around, and gets `data` back; `control` is the control
// register as found.
DataInputs makeDataInputs(ports::Port &port, std::uint8_t data, std::uint8_t control);

} // namespace pinlamp::cli
