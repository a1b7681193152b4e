#include "ports/clock.h"

#include <chrono>
#include <thread>

namespace pinlamp::ports {

namespace {

using Steady = std::chrono::steady_clock;

class SteadyClock final : public Clock {
public:
    std::int64_t micros() override
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(Steady::now().time_since_epoch())
            .count();
    }
    // A wait shorter than a sleep's usual lateness is spun: a sleep would
    // overshoot it.
    void sleepUntil(std::int64_t micros) override
    {
        const Steady::time_point until(
            std::chrono::duration_cast<Steady::duration>(std::chrono::microseconds(micros)));
        if (until - Steady::now() < kSpunBelow) {
            while (Steady::now() < until) {
            }
            return;
        }
        std::this_thread::sleep_until(until);
    }

private:
    static constexpr std::chrono::microseconds kSpunBelow{50};
};

} // namespace

Clock &steadyClock()
{
    static SteadyClock clock;
    return clock;
}

} // namespace pinlamp::ports
