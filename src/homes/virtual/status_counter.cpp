#include "homes/virtual/status_counter.h"

namespace pinlamp::virtualpc {

PinDrives statusCounterDrives(std::chrono::steady_clock::duration elapsed)
{
    // A clock set back before the start reads as the start.
    const auto steps = elapsed.count() < 0 ? 0 : elapsed / kCounterStep;
    const auto count = static_cast<unsigned>(steps % (1 << kCounterPins.size()));
    PinDrives drives;
    for (std::size_t bit = 0; bit < kCounterPins.size(); ++bit) {
        const std::uint32_t pin = 1u << kCounterPins[bit];
        drives.driven |= pin;
        if ((count >> bit) & 1)
            drives.high |= pin;
    }
    return drives;
}

} // namespace pinlamp::virtualpc
