#pragma once

#include "homes/virtual/adapter.h"

#include <array>
#include <chrono>

namespace pinlamp::virtualpc {

// The pins of the counter, lowest bit first: the status register's order
// (Error, Select, PaperEnd, Ack, Busy), so that the count shows in status
// bits 3 to 7, Busy's bit read inverted as always.
inline constexpr std::array<int, 5> kCounterPins{15, 13, 12, 10, 11};
inline constexpr std::chrono::milliseconds kCounterStep{1};

// What a device outside the computer drives on the five status pins when it
// counts one step every millisecond, `elapsed` after it started at 0.
PinDrives statusCounterDrives(std::chrono::steady_clock::duration elapsed);

} // namespace pinlamp::virtualpc
