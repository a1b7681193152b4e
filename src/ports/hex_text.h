#pragma once

// Numbers as the programs write them for people: a base address as 0xD010,
// a register's value as 0x5A.

#include <cstdint>
#include <cstdio>
#include <string>

namespace pinlamp {

inline std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

inline std::string hexByte(std::uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

} // namespace pinlamp
