#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pinlamp::cli {

// The port the user named with --port: one of the three that the port
// driver knows (LPT1 0x378, LPT2 0x278, LPT3 0x3BC), another base address,
// or on Linux a ppdev device.
struct PortChoice {
    enum class Kind { Standard, Base, Device };
    Kind kind = Kind::Standard;
    std::uint8_t selector = 0;  // the adapter selector that reaches it (LPT1's for the others)
    std::uint16_t base = 0;     // Standard and Base
    std::string device;         // Device
};

// LPT1 when the user names none.
PortChoice defaultPort();

// "LPT1".."LPT3" (any case), a hex base ("0xD010"), or a path ("/dev/parport2",
// Linux only). Nothing, with a one-line reason that leaves the option to the
// caller, when the text is none of these.
std::optional<PortChoice> parsePortChoice(std::string_view text, std::string &error);

// "LPT1 (0x378)", "0xD010", "/dev/parport2".
std::string describe(const PortChoice &choice);

// The standard name of a selector: "LPT1", "LPT2", "LPT3".
const char *standardName(std::uint8_t selector);

} // namespace pinlamp::cli
