/*
 * Tests whether the port's data lines can be turned into inputs, in three steps: the ECR's mode,
 * the direction bit, then two probe writes to the data latch. Each step can end the check early,
 * and the result carries the verdict reached so far.
 */
#include "cli/engines/data_inputs.h"

#include "pinout/pinout.h"

namespace pinlamp::cli {

namespace {

struct EcrMode {
    const char *name;
    bool turnsAround;
};

constexpr EcrMode kEcrModes[8] = {{"standard (SPP)", false}, {"PS/2 (byte)", true},
                                  {"parallel-port FIFO", false}, {"ECP", false},
                                  {"EPP", true}, {"reserved", false},
                                  {"test", false}, {"configuration", false}};

// Two values that differ in every bit: a pin that follows the latch shows
// in one of them.
constexpr std::uint8_t kProbes[2] = {0x55, 0xAA};

} // namespace

DataInputs makeDataInputs(ports::Port &port, std::uint8_t data, std::uint8_t control)
{
    // The verdict starts as PortFailed, so each early return after a failed read or write reports
    // just that.
    DataInputs result;
    if (port.hasEcr()) {
        if (!port.read(ports::Register::Ecr, result.ecr))
            return result;
        // The shift leaves 0 to 7, which stays inside the table: an ECR of 0x35 gives 1, the PS/2
        // mode.
        const EcrMode &mode = kEcrModes[result.ecr >> 5];
        result.modeName = mode.name;
        if (!mode.turnsAround) {
            result.verdict = DataInputsVerdict::EcrMode;
            return result;
        }
    }
    if (!port.write(ports::Register::Control,
                    static_cast<std::uint8_t>(control | (1u << pinout::kDirectionBit))))
        return result;
    bool readBack = true;
    for (const std::uint8_t probe : kProbes) {
        std::uint8_t seen = 0;
        if (!port.write(ports::Register::Data, probe) || !port.read(ports::Register::Data, seen))
            return result;
        // Both probes must come back: outside levels that happen to be 0x55 match the first but
        // not 0xAA.
        readBack = readBack && seen == probe;
    }
    if (!port.write(ports::Register::Data, data))
        return result;
    result.verdict = readBack ? DataInputsVerdict::LatchReadBack : DataInputsVerdict::Inputs;
    return result;
}

} // namespace pinlamp::cli
