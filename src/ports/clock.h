#pragma once

#include <cstdint>

// Time as a port's changes are timed by: microseconds on a monotonic clock.
namespace pinlamp::ports {

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds from a fixed start; never goes back.
    virtual std::int64_t micros() = 0;
    // Sleeps until `micros` on this clock, or not quite as long: the system
    // may wake it early or late, and the caller looks at the clock again.
    // A short wait may be spun.
    virtual void sleepUntil(std::int64_t micros) = 0;

    // The same time in nanoseconds, for waits kept finer than a
    // microsecond; a clock that keeps microseconds only gives them times
    // 1000.
    virtual std::int64_t nanos() { return micros() * 1000; }
    // Sleeps until `nanos` on this clock, as sleepUntil() does.
    virtual void sleepUntilNanos(std::int64_t nanos) { sleepUntil((nanos + 999) / 1000); }
};

// The system's steady clock. Its sleeps are to an absolute time where the
// system has them, so that a sleep the program was held back before does
// not end later for it.
Clock &steadyClock();

} // namespace pinlamp::ports
