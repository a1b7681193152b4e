/*
 * Turns what a user names into a PortId and back into text. The factories settle the kind, so a
 * standard port's base gives Kind::Standard by whichever of lpt(), at() or parsePortId() it came.
 * describe() and text() rely on that when they look the name up by base.
 */
#include "ports/port_id.h"

#include "ports/hex_text.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <charconv>

namespace pinlamp::ports {

std::string standardBases()
{
    std::array<std::uint16_t, kStandardPorts.size()> bases{};
    for (std::size_t i = 0; i < bases.size(); ++i)
        bases[i] = kStandardPorts[i].base;
    std::sort(bases.begin(), bases.end(), std::greater<>());
    std::string text;
    // The separator goes before each item: none before the first, " and " before the last, ", "
    // between, giving "0x3BC, 0x378 and 0x278".
    for (std::size_t i = 0; i < bases.size(); ++i)
        text += (i == 0 ? "" : i + 1 == bases.size() ? " and " : ", ") + hex(bases[i]);
    return text;
}

PortId PortId::lpt(StandardNumber number)
{
    return PortId(Kind::Standard, kStandardPorts[static_cast<std::size_t>(number.value() - 1)].base, {});
}

std::optional<PortId> PortId::lpt(int number, std::string &error)
{
    // Checked before the table is indexed: 0 or 4 would read outside its three entries.
    if (!isStandardNumber(number)) {
        error = "no standard port has the number " + std::to_string(number) + ": they are " +
                kStandardPorts.front().name + " to " + kStandardPorts.back().name;
        return std::nullopt;
    }
    return PortId(Kind::Standard, kStandardPorts[static_cast<std::size_t>(number - 1)].base, {});
}

PortId PortId::at(std::uint16_t base)
{
    // Equality compares the kind too, so 0x378 kept as Kind::Base would differ from LPT1.
    return standardPortAt(base) ? PortId(Kind::Standard, base, {}) : PortId(Kind::Base, base, {});
}

PortId PortId::device(std::string path) { return PortId(Kind::Device, 0, std::move(path)); }

const StandardPort *PortId::standard() const
{
    return m_kind == Kind::Standard ? standardPortAt(m_base) : nullptr;
}

std::string PortId::describe() const
{
    switch (m_kind) {
    // standard() is not null here: this kind is only ever built with a base from the table.
    case Kind::Standard: return std::string(standard()->name) + " (" + hex(m_base) + ")";
    case Kind::Base: return hex(m_base);
    case Kind::Device: return m_device;
    }
    return {};
}

std::string PortId::text() const
{
    switch (m_kind) {
    case Kind::Standard: return standard()->name;
    case Kind::Base: return hex(m_base);
    case Kind::Device: return m_device;
    }
    return {};
}

std::optional<PortId> parsePortId(std::string_view text, std::string &error, Naming naming)
{
    const bool devices = naming == Naming::WithDevices;
    const char *choices = devices ? "use LPT1, LPT2, LPT3, a base address such as 0xD010 or a "
                                    "device such as /dev/parport2"
                                  : "use LPT1, LPT2, LPT3 or a base address such as 0xD010";
    if (text.empty()) {
        error = "needs a port";
        return std::nullopt;
    }
    // Only the copy is upper-cased, for matching; messages and device paths keep the user's own
    // spelling, as case matters in a Linux path.
    std::string upper(text);
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const StandardPort &port : kStandardPorts) {
        if (upper == port.name)
            return PortId::at(port.base);
    }
    const std::string quoted = std::string(1, '\'').append(text).append("'");
    // A bare "0x" is too short for this branch and ends in the general refusal below.
    if (upper.size() > 2 && upper.compare(0, 2, "0X") == 0) {
        unsigned value = 0;
        const char *end = upper.data() + upper.size();
        // from_chars takes no 0x prefix, hence the + 2. It must also stop at the very end:
        // "0x378h" leaves `next` on the H and is refused, and a number too big for unsigned sets
        // `failure`.
        const auto [next, failure] = std::from_chars(upper.data() + 2, end, value, 16);
        // The port's three registers must fit the 16-bit I/O space.
        if (failure == std::errc() && next == end && value > 0 && value <= 0xFFFD)
            return PortId::at(static_cast<std::uint16_t>(value));
        error = quoted + " is not a port base address (0x1 to 0xFFFD)";
        return std::nullopt;
    }
    if (text.front() == '/') {
        // The path is taken as it stands; whether such a device exists is not looked at here.
        if (devices)
            return PortId::device(std::string(text));
        error = quoted + " is not a port here: a device path names a port on Linux only; " +
                choices;
        return std::nullopt;
    }
    error = quoted + " is not a port; " + choices;
    return std::nullopt;
}

} // namespace pinlamp::ports
