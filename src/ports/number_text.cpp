/*
 * Reads a byte from text and words the refusals, so that messages name the same range the parser
 * accepts.
 */
#include "ports/number_text.h"

#include "ports/hex_text.h"

namespace pinlamp::ports {

std::optional<std::uint8_t> parseByte(std::string_view text)
{
    const auto value = parseWhole<unsigned>(text, Radix::DecimalOrHex);
    // Parsed wider than a byte so that "300" arrives as 300 and is refused here; "-1" already
    // failed as unsigned.
    if (!value || *value > 0xFF)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::string byteRange(std::uint8_t lowest)
{
    return std::to_string(lowest) + " to 255, or " + hexByte(lowest) + " to 0xFF";
}

std::string takesAByte(std::string_view name, std::string_view text)
{
    return std::string(name) + " takes a byte (" + byteRange() + "), not '" + std::string(text) +
           "'";
}

std::string noCode(std::string_view shown, std::uint8_t lowest)
{
    std::string text(1, '\'');
    return text.append(shown).append("' is no code (").append(byteRange(lowest)).append(")");
}

} // namespace pinlamp::ports
