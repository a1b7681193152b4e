#pragma once

// Numbers as people write them, in a command's words and in the files they
// hand the programs: read in one place, and refused in one set of words.

#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pinlamp::ports {

// How a whole number may be written: in decimal digits only, or also in
// hexadecimal digits after 0x or 0X.
enum class Radix { Decimal, DecimalOrHex };

// A whole number and nothing else: no blanks, no plus sign, a minus sign
// only where Number has negative values. Nothing for an empty text, other
// text, or a number beyond what Number holds.
template <std::integral Number>
std::optional<Number> parseWhole(std::string_view text, Radix radix = Radix::Decimal)
{
    int base = 10;
    if (radix == Radix::DecimalOrHex && text.size() > 2 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    Number value{};
    const char *end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || next != end)
        return std::nullopt;
    return value;
}

// A byte, as a register's value or an event code: 0 to 255, or 0x00 to
// 0xFF ("90", "0x5A").
std::optional<std::uint8_t> parseByte(std::string_view text);

// The bytes from `lowest`, as a message names them: "0 to 255, or 0x00 to
// 0xFF".
std::string byteRange(std::uint8_t lowest = 0);

// "data takes a byte (0 to 255, or 0x00 to 0xFF), not '0x100'".
std::string takesAByte(std::string_view name, std::string_view text);

// "'300' is no code (0 to 255, or 0x00 to 0xFF)", for codes from `lowest`;
// `shown` is the text as the message may show it.
std::string noCode(std::string_view shown, std::uint8_t lowest = 0);

} // namespace pinlamp::ports
