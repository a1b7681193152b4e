#include "ports/clock.h"

#include "ports/steady_sleep.h"

#include <chrono>

namespace pinlamp::ports {

namespace {

using Steady = std::chrono::steady_clock;

class SteadyClock final : public Clock {
public:
    std::int64_t micros() override { return nanos() / 1000; }
    void sleepUntil(std::int64_t micros) override { sleepUntilNanos(micros * 1000); }
    std::int64_t nanos() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
            .count();
    }
    void sleepUntilNanos(std::int64_t nanos) override { sleepUntilSteadyNanos(nanos); }
};

} // namespace

Clock &steadyClock()
{
    static SteadyClock clock;
    return clock;
}

} // namespace pinlamp::ports
