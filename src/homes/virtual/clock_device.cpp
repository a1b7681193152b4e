/*
 * Turns text such as 10=1000/5us into a square-wave source and plugs it onto the adapters of a
 * virtual PC. The parser checks the text and settles the times in whole nanoseconds; a function
 * without state works out the level from the time elapsed, and the attach step wraps it in a
 * closure that reads the PC's clock on each call. Nothing advances between calls, so the level
 * depends only on the time since attaching. The closures refer to the PC, which has to outlive
 * them.
 */
#include "homes/virtual/clock_device.h"

#include "homes/virtual/virtual_pc.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace pinlamp::virtualpc {

namespace {

constexpr std::array<int, 5> kStatusPins{10, 11, 12, 13, 15};

// "12.5" as an exact decimal: nothing on anything else.
std::optional<double> decimal(std::string_view text)
{
    // A lone point has no digit and would otherwise come out as 0. "5." and ".5" do pass, as 5 and
    // 0.5.
    if (text.empty() || text == ".")
        return std::nullopt;
    double value = 0;
    // Zero while still before the point, then the weight of the last digit read. "12.5" goes 1,
    // 12, scale 1, then scale 0.1 and 12 + 5 * 0.1. A second point finds the scale set and ends in
    // the refusal.
    double scale = 0;
    for (const char c : text) {
        if (c == '.' && scale == 0) {
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            if (scale == 0) {
                value = value * 10 + (c - '0');
            } else {
                scale /= 10;
                value += (c - '0') * scale;
            }
        } else {
            return std::nullopt;
        }
        if (value > 1e12)
            return std::nullopt;
    }
    return value;
}

std::optional<std::chrono::nanoseconds> duration(std::string_view text)
{
    struct Unit {
        std::string_view suffix;
        double nanos;
    };
    constexpr Unit kUnits[] = {{"ns", 1}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
    for (const Unit &unit : kUnits) {
        // At least one character has to stand before the suffix, or number.back() below would look
        // into an empty view.
        if (text.size() <= unit.suffix.size() || !text.ends_with(unit.suffix))
            continue;
        const std::string_view number = text.substr(0, text.size() - unit.suffix.size());
        if (number.back() < '0' || number.back() > '9')
            continue; // "5us" is not "5u" + "s"
        if (const auto value = decimal(number))
            return std::chrono::nanoseconds(std::llround(*value * unit.nanos));
    }
    return std::nullopt;
}

} // namespace

std::optional<ClockDevice> parseClockDevice(std::string_view text, std::string &why)
{
    const auto equals = text.find('=');
    const std::string_view pinText = text.substr(0, equals);
    ClockDevice clock;
    // 0 stands for no match yet; the default of 10 would pass for a pin that was asked for.
    clock.pin = 0;
    for (const int pin : kStatusPins) {
        if (pinText == std::to_string(pin))
            clock.pin = pin;
    }
    if (equals == text.npos || clock.pin == 0) {
        why = "a clock drives one of the status pins 10, 11, 12, 13 or 15";
        return std::nullopt;
    }
    std::string_view rest = text.substr(equals + 1);
    const auto slash = rest.find('/');
    const auto hz = decimal(rest.substr(0, slash));
    // A missing or zero rate becomes 0 here, so one range check refuses it along with rates too
    // high or too low. 1000 Hz gives 1000000 ns.
    const double nanos = hz && *hz > 0 ? 1e9 / *hz : 0;
    if (nanos < 2 || nanos > 1e12) {
        why = "a clock's rate is a number of hertz, from 0.001 to 500000000";
        return std::nullopt;
    }
    clock.period = std::chrono::nanoseconds(std::llround(nanos));
    if (slash != rest.npos) {
        clock.width = duration(rest.substr(slash + 1));
        if (!clock.width || clock.width->count() <= 0 || *clock.width >= clock.period) {
            why = "a clock's pulse width is a duration such as 5us or 200ns, shorter than its "
                  "period";
            return std::nullopt;
        }
    }
    return clock;
}

PinDrives clockDrives(const ClockDevice &clock, std::chrono::steady_clock::duration elapsed)
{
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    // A clock set back before the start reads as the start.
    const auto phase = since.count() < 0 ? std::chrono::nanoseconds(0) : since % clock.period;
    // Half the period is rounded down: 5 ns is high for 2 and low for 3. The shortest period the
    // parser accepts, 2 ns, still has one of each.
    const auto high = clock.width ? *clock.width : clock.period / 2;
    const std::uint32_t pin = 1u << clock.pin;
    return {pin, phase < high ? pin : 0u};
}

void attachClockDevice(VirtualPc &pc, const ClockDevice &clock)
{
    // Taken once before the loop, so that the clock runs in step on every adapter.
    const auto start = pc.now();
    for (Adapter &adapter : pc.adapters()) {
        // The clock takes its pin from a device already there, and leaves
        // it the others.
        adapter.setOutsideDevice([&pc, clock, start, before = adapter.outsideDevice()] {
            PinDrives drives = before ? before() : PinDrives{};
            const PinDrives own = clockDrives(clock, pc.now() - start);
            drives.driven |= own.driven;
            // The pin's old level is cleared first; a plain OR would leave it high whenever the
            // device before holds it high.
            drives.high = (drives.high & ~own.driven) | own.high;
            return drives;
        });
    }
}

} // namespace pinlamp::virtualpc
