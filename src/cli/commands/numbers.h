#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pinlamp::cli {

// A byte as write's data= and pattern's value= take it: 0 to 255, or 0x00
// to 0xFF.
inline std::optional<std::uint8_t> parseByte(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned value = 0;
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || next != text.data() + text.size() || value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// A count as --count takes it: a whole number from 1.
inline std::optional<std::uint64_t> parseCount(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || next != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

} // namespace pinlamp::cli
