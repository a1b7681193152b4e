#pragma once

#include "pinout/pinout.h"

#include <cstdint>

namespace pinlamp::testing {

// The register bit behind the pin of a signal named as the pin table names
// it ("Ack", "DATA 7").
constexpr std::uint8_t maskOf(const char *signal)
{
    return pinout::bitMask(pinout::pin(*pinout::pinOf(signal)));
}

} // namespace pinlamp::testing
