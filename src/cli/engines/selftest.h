#pragma once

#include "cli/engines/loop_verdict.h"
#include "cli/engines/plug_wiring.h"
#include "cli/engines/port_registers.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pinlamp::cli {

// The data latch, written with every value and read back.
struct LatchCheck {
    int mismatches = 0;
    std::uint8_t badBits = 0; // bits that read wrong at least once
    std::uint8_t firstWritten = 0;
    std::uint8_t firstRead = 0;
    bool ok() const { return mismatches == 0; }
};

enum class DirectionState {
    Ok,           // the lines turned around and read high with nothing driving them
    NotSupported, // the port refused the direction bit: nothing to check
    KeepsDriving, // the bit took but the data register still shows the latch
    LowLines,     // turned around, but some lines read low with nothing driving them
    Erratic,      // the lines read differently for different latch values
};

struct DirectionCheck {
    DirectionState state = DirectionState::NotSupported;
    std::uint8_t pins = 0; // what the data lines read while turned around
    bool failed() const
    {
        return state == DirectionState::LowLines || state == DirectionState::Erratic;
    }
};

enum class SelftestOutcome { Done, PortLost, Interrupted };

struct SelftestResult {
    SelftestOutcome outcome = SelftestOutcome::Done;
    std::vector<LoopVerdict> loops;
    LatchCheck latch;
    DirectionCheck direction;
    bool restored = false; // data, control and direction are back as found
    bool passed() const;
};

struct SelftestOptions {
    PlugWiring plug = standardPlug();
    // Set from a signal handler; the test stops at the next step.
    const std::atomic<bool> *stop = nullptr;
};

// Drives every output through both levels (alone, and in walking ones and
// zeros), writes all 256 data values, and reads every input and the data
// register each time; then tries the data direction. Leaves data and
// control as it found them, whatever happens.
SelftestResult runSelftest(PortRegisters &port, const SelftestOptions &options);

// The twelve lines the port drives, by pin number.
const std::vector<int> &outputPins();

} // namespace pinlamp::cli
