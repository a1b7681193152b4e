/*
 * Fixes the order of the traced lines and packs a sample's three register bytes into one word in
 * that order.
 */
#include "tester/trace/trace_lines.h"

#include "pinout/pinout.h"

namespace pinlamp::trace {

const std::array<TraceLine, kLineCount> kTraceLines = [] {
    std::array<TraceLine, kLineCount> lines{};
    std::size_t next = 0;
    // The position in this list is the line's bit in pinLevels(): pin 2 is bit 0, pin 1 bit 8, pin
    // 15 bit 16. It must hold no more than kLineCount pins, as `next` is not checked.
    for (const int pin : {2, 3, 4, 5, 6, 7, 8, 9, 1, 14, 16, 17, 10, 11, 12, 13, 15})
        lines[next++] = {pin, pinout::pin(pin).signal};
    return lines;
}();

std::uint32_t pinLevels(const Sample &sample)
{
    std::uint32_t levels = 0;
    for (std::size_t i = 0; i < kLineCount; ++i) {
        const pinout::Pin &pin = pinout::pin(kTraceLines[i].pin);
        const std::uint8_t byte = pin.reg == pinout::Register::Data     ? sample.data
                                  : pin.reg == pinout::Register::Status ? sample.status
                                                                        : sample.control;
        if (pinout::pinLevel(pin, byte))
            levels |= 1u << i;
    }
    return levels;
}

} // namespace pinlamp::trace
