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
    void sleepUntil(std::int64_t micros) override
    {
        std::this_thread::sleep_until(Steady::time_point(
            std::chrono::duration_cast<Steady::duration>(std::chrono::microseconds(micros))));
    }
};

} // namespace

Clock &steadyClock()
{
    static SteadyClock clock;
    return clock;
}

} // namespace pinlamp::ports
