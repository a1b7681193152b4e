#pragma once

#include "homes/virtual/adapter.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pinlamp::virtualpc {

class VirtualPc;

// A signal source outside the computer on one status pin: a square wave of
// `period`, or with `width` a high pulse of that width at the start of
// every period. Whole nanoseconds, so that a counter test can expect a rate
// to the hertz.
struct ClockDevice {
    int pin = 10;
    std::chrono::nanoseconds period{};
    std::optional<std::chrono::nanoseconds> width;
};

// "PIN=HZ[/WIDTH]" (after "clock:"): PIN one of the status pins 10, 11, 12,
// 13, 15; HZ a rate such as 40, 12500 or 0.5; WIDTH such as 5us, 200ns or
// 1.5ms, shorter than the period. Nothing, with the reason, otherwise.
std::optional<ClockDevice> parseClockDevice(std::string_view text, std::string &why);

// What the source drives `elapsed` after it started (high at the start).
PinDrives clockDrives(const ClockDevice &clock, std::chrono::steady_clock::duration elapsed);

// Plugs the source onto every adapter of `pc`, beside whatever device is
// there already, starting now on the PC's clock.
void attachClockDevice(VirtualPc &pc, const ClockDevice &clock);

} // namespace pinlamp::virtualpc
