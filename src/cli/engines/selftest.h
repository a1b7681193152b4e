#pragma once

#include "cli/engines/loop_verdict.h"
#include "cli/engines/plug_wiring.h"
#include "cli/engines/port_restorer.h"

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
    // The data bits that read low after both latch values: a line the port
    // still drove would have read high after one of them.
    std::uint8_t lowBoth = 0;
    bool failed() const
    {
        return state == DirectionState::LowLines || state == DirectionState::Erratic;
    }
    // Whether the data pins themselves were read, with nothing driving them.
    bool readThePins() const
    {
        return state == DirectionState::Ok || state == DirectionState::LowLines ||
               state == DirectionState::Erratic;
    }
    // The data pins, by number, that read low with nothing driving them:
    // stuck low, joined to ground or to a low line, or held by something
    // outside. Empty when the pins were not read.
    std::vector<int> possiblyStuckLow() const;
};

enum class SelftestOutcome { Done, PortLost, Interrupted };

struct SelftestResult {
    SelftestOutcome outcome = SelftestOutcome::Done;
    std::vector<LoopVerdict> loops;
    LatchCheck latch;
    DirectionCheck direction;
    bool restored = false; // data, control and direction are back as found
    // The signal pins no loop of the plug reaches, when the test ran to
    // the end. Reading the data register proves the latch, not the pins
    // (unless the lines are turned around), and turned around the data
    // pins are seen only undriven, where a good line, one stuck high and
    // two joined together all read high. So only a loop tests a pin: it
    // sees the pin at both levels, following what drives it. What is not
    // tested does not fail the test; it is said beside the verdict.
    std::vector<int> untested;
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
SelftestResult runSelftest(ports::Port &port, const SelftestOptions &options);

// The twelve lines the port drives, by pin number.
const std::vector<int> &outputPins();

// The report, in the words the tool prints: the table, one row per loop
// (loop, pins, names, verdict), then the data latch and the direction, and
// the data pins that read low turned around (selftest_report.cpp).
std::string selftestTable(const SelftestResult &result);

// "selftest on PORT: PASS ..." or "... FAIL: what failed", one line, with
// the pins the plug left untested at its end.
std::string selftestSummary(const SelftestResult &result, const std::string &port);

// The same as one JSON object, for scripts, with its newline.
std::string selftestJson(const SelftestResult &result, const std::string &port,
                         const PlugWiring &plug);

} // namespace pinlamp::cli
