#pragma once

#include "platform/driver_protocol.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The three standard parallel ports, as every front end names them, and the
// words a user names a port with.
namespace pinlamp::ports {

struct StandardPort {
    const char *name;     // "LPT1"
    const char *option;   // the windows' option that maps it: "--lpt1"
    std::uint8_t selector; // the port driver's adapter selector for it
    std::uint16_t base;
};

// LPT1 first: the port a front end uses when the user names none. The
// selectors are the high nibble that driver::decode() reads.
inline constexpr std::array<StandardPort, 3> kStandardPorts{{
    {"LPT1", "--lpt1", 0x20, driver::kBase378},
    {"LPT2", "--lpt2", 0x30, driver::kBase278},
    {"LPT3", "--lpt3", 0x10, driver::kBase3BC},
}};
inline constexpr const StandardPort &kDefaultPort = kStandardPorts[0];

static_assert(driver::decode(kStandardPorts[0].selector).base == kStandardPorts[0].base &&
              driver::decode(kStandardPorts[1].selector).base == kStandardPorts[1].base &&
              driver::decode(kStandardPorts[2].selector).base == kStandardPorts[2].base);

// The standard port at `base`, or with `selector`; null when none is.
constexpr const StandardPort *standardPortAt(std::uint16_t base)
{
    for (const StandardPort &port : kStandardPorts) {
        if (port.base == base)
            return &port;
    }
    return nullptr;
}
constexpr const StandardPort *standardPortSelected(std::uint8_t selector)
{
    for (const StandardPort &port : kStandardPorts) {
        if (port.selector == selector)
            return &port;
    }
    return nullptr;
}

// A port as the user named it: a standard name ("LPT2", any case), a base
// address ("0xD010"), or on Linux a device ("/dev/parport2").
struct PortText {
    std::uint16_t base = 0;                  // 0 for a device
    std::string device;                      // a device's path
    const StandardPort *standard = nullptr;  // the standard port at `base`, if any
};

// Nothing, with a one-line reason that does not name the option (the caller
// knows which one the user typed), when the text names no port.
std::optional<PortText> parsePortText(std::string_view text, std::string &error);

} // namespace pinlamp::ports
