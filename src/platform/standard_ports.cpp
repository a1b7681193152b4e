/*
 * Turns the text a user typed for a port into a base address or a device path. The forms are tried
 * in order: standard name, hexadecimal address, then device path, which is accepted only on Linux.
 * Text that fits none leaves a reason in `error`.
 */
#include "platform/standard_ports.h"

#include <cctype>
#include <charconv>

namespace pinlamp::ports {

namespace {

#ifdef __linux__
constexpr bool kDevicePaths = true;
#else
constexpr bool kDevicePaths = false;
#endif

constexpr const char *kChoices = kDevicePaths
                                     ? "use LPT1, LPT2, LPT3, a base address such as 0xD010 or a "
                                       "device such as /dev/parport2"
                                     : "use LPT1, LPT2, LPT3 or a base address such as 0xD010";

} // namespace

std::optional<PortText> parsePortText(std::string_view text, std::string &error)
{
    if (text.empty()) {
        error = "needs a port";
        return std::nullopt;
    }
    // Names and the 0x prefix are compared in upper case, while `text` keeps its case for device
    // paths and messages.
    std::string upper(text);
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const StandardPort &port : kStandardPorts) {
        if (upper == port.name)
            return PortText{port.base, {}, &port};
    }
    const std::string quoted = std::string(1, '\'').append(text).append("'");
    // "0x" with nothing after it is too short for this branch and gets the general message.
    if (upper.size() > 2 && upper.compare(0, 2, "0X") == 0) {
        unsigned value = 0;
        const char *end = upper.data() + upper.size();
        // The highest base allowed puts the last register at 0xFFFD + 2 = 0xFFFF.
        const auto [next, failure] = std::from_chars(upper.data() + 2, end, value, 16);
        // The port's three registers must fit the 16-bit I/O space.
        if (failure == std::errc() && next == end && value > 0 && value <= 0xFFFD) {
            const auto base = static_cast<std::uint16_t>(value);
            // "0x378" yields the same result as "LPT1"; for 0xD010 the standard port is null.
            return PortText{base, {}, standardPortAt(base)};
        }
        error = quoted + " is not a port base address (0x1 to 0xFFFD)";
        return std::nullopt;
    }
    if (text.front() == '/') {
        if (kDevicePaths)
            return PortText{0, std::string(text), nullptr};
        error = quoted + " is not a port here: a device path names a port on Linux only; " +
                kChoices;
        return std::nullopt;
    }
    error = quoted + " is not a port; " + kChoices;
    return std::nullopt;
}

} // namespace pinlamp::ports
