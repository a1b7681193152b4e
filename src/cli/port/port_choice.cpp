#include "cli/port/port_choice.h"

#include "lptio/lptio.h"
#include "platform/hex_text.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace pinlamp::cli {

namespace {

struct Standard {
    const char *name;
    std::uint8_t selector;
    std::uint16_t base;
};

constexpr Standard kStandard[] = {
    {"LPT1", LPT_378, 0x378}, {"LPT2", LPT_278, 0x278}, {"LPT3", LPT_3BC, 0x3BC}};

PortChoice standard(const Standard &port)
{
    PortChoice choice;
    choice.kind = PortChoice::Kind::Standard;
    choice.selector = port.selector;
    choice.base = port.base;
    return choice;
}

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

} // namespace

PortChoice defaultPort() { return standard(kStandard[0]); }

std::optional<PortChoice> parsePortChoice(std::string_view text, std::string &error)
{
    const std::string name = upper(text);
    for (const Standard &port : kStandard) {
        if (name == port.name)
            return standard(port);
    }
    if (name.size() > 2 && name.compare(0, 2, "0X") == 0) {
        unsigned value = 0;
        const char *end = name.data() + name.size();
        const auto [next, failure] = std::from_chars(name.data() + 2, end, value, 16);
        // The port's three registers must fit the 16-bit I/O space.
        if (failure == std::errc() && next == end && value > 0 && value <= 0xFFFD) {
            for (const Standard &port : kStandard) {
                if (value == port.base)
                    return standard(port);
            }
            PortChoice choice;
            choice.kind = PortChoice::Kind::Base;
            choice.base = static_cast<std::uint16_t>(value);
            return choice;
        }
        error = std::string(1, '\'').append(text).append("' is not a port base address (0x1 to 0xFFFD)");
        return std::nullopt;
    }
    if (!text.empty() && text.front() == '/') {
#ifdef __linux__
        PortChoice choice;
        choice.kind = PortChoice::Kind::Device;
        choice.device = std::string(text);
        return choice;
#else
        error = "a device path names a port on Linux only; use LPT1, LPT2, LPT3 or a base address";
        return std::nullopt;
#endif
    }
    error = "unknown port '" + std::string(text) +
            "'; use LPT1, LPT2, LPT3, a base address such as 0xD010"
#ifdef __linux__
            " or a device such as /dev/parport0"
#endif
        ;
    return std::nullopt;
}

const char *standardName(std::uint8_t selector)
{
    for (const Standard &port : kStandard) {
        if (port.selector == selector)
            return port.name;
    }
    return "?";
}

std::string describe(const PortChoice &choice)
{
    switch (choice.kind) {
    case PortChoice::Kind::Standard:
        return std::string(standardName(choice.selector)) + " (" + hex(choice.base) + ")";
    case PortChoice::Kind::Base: return hex(choice.base);
    case PortChoice::Kind::Device: return choice.device;
    }
    return {};
}

} // namespace pinlamp::cli
