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
};

// The system's steady clock.
Clock &steadyClock();

} // namespace pinlamp::ports
