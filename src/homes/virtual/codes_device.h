#pragma once

#include "homes/virtual/adapter.h"

#include <chrono>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace pinlamp::virtualpc {

class VirtualPc;

// A stimulus PC's trigger output as a list of changes: from `micros` on,
// data pins 2 to 9 carry `code`, bit 0 on pin 2.
struct CodeChange {
    std::int64_t micros = 0;
    std::uint8_t code = 0;
};

// More changes than any test or demonstration needs, few enough that a
// huge file is refused before it fills the memory.
inline constexpr std::size_t kMostCodeChanges = 1000000;

// Reads "time_us,code" rows (a header row may come first; times in
// microseconds from 0, not going back; codes 0 to 255 or 0x00 to 0xFF). False
// with a one-line reason that names the line otherwise, in which text from
// the file has its control bytes escaped.
bool readCodeChanges(std::istream &in, std::vector<CodeChange> &changes, std::string &error);

// What the device drives `elapsed` after it started: 0 before the first
// change. `hint` remembers where the last look ended, so that a clock that
// only goes forward costs no search.
PinDrives codeDrives(const std::vector<CodeChange> &changes,
                     std::chrono::steady_clock::duration elapsed, std::size_t &hint);

using CodeChanges = std::shared_ptr<const std::vector<CodeChange>>;

// Reads the file at `path` once, from its start to its end: a FIFO or a
// pipe (/dev/stdin) gives its rows only once. Null, with a one-line reason
// ("codes:PATH: line 3: ..."), when it cannot be opened or read.
CodeChanges loadCodeChanges(const std::string &path, std::string &error);

// Puts the device on every adapter's data pins, counted from now on the
// PC's clock, beside whatever else drives them from outside.
void attachCodesDevice(VirtualPc &pc, CodeChanges changes);

// Another outside device on the same pins: a pin is low when either pulls
// it low.
void addOutsideDevice(Adapter &adapter, OutsideDevice device);

} // namespace pinlamp::virtualpc
