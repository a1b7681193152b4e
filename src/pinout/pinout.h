#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace pinlamp::pinout {

enum class Register { None, Data, Status, Control };
enum class Direction { Output, Input, Bidirectional, Ground };

// One pin of the 25-pin connector of a PC parallel port: the signal it
// carries and the register bit behind it.
struct Pin {
    int number;
    const char *signal;
    Direction direction;
    Register reg;
    int bit;        // -1 for ground
    bool inverted;  // the pin's level is the opposite of its register bit
};

inline constexpr std::array<Pin, 25> kPins{{
    {1, "Strobe", Direction::Output, Register::Control, 0, true},
    {2, "DATA 0", Direction::Bidirectional, Register::Data, 0, false},
    {3, "DATA 1", Direction::Bidirectional, Register::Data, 1, false},
    {4, "DATA 2", Direction::Bidirectional, Register::Data, 2, false},
    {5, "DATA 3", Direction::Bidirectional, Register::Data, 3, false},
    {6, "DATA 4", Direction::Bidirectional, Register::Data, 4, false},
    {7, "DATA 5", Direction::Bidirectional, Register::Data, 5, false},
    {8, "DATA 6", Direction::Bidirectional, Register::Data, 6, false},
    {9, "DATA 7", Direction::Bidirectional, Register::Data, 7, false},
    {10, "Ack", Direction::Input, Register::Status, 6, false},
    {11, "Busy", Direction::Input, Register::Status, 7, true},
    {12, "PaperEnd", Direction::Input, Register::Status, 5, false},
    {13, "Select", Direction::Input, Register::Status, 4, false},
    {14, "AutoLF", Direction::Output, Register::Control, 1, true},
    {15, "Error", Direction::Input, Register::Status, 3, false},
    {16, "Init", Direction::Output, Register::Control, 2, false},
    {17, "SelectIn", Direction::Output, Register::Control, 3, true},
    {18, "GND", Direction::Ground, Register::None, -1, false},
    {19, "GND", Direction::Ground, Register::None, -1, false},
    {20, "GND", Direction::Ground, Register::None, -1, false},
    {21, "GND", Direction::Ground, Register::None, -1, false},
    {22, "GND", Direction::Ground, Register::None, -1, false},
    {23, "GND", Direction::Ground, Register::None, -1, false},
    {24, "GND", Direction::Ground, Register::None, -1, false},
    {25, "GND", Direction::Ground, Register::None, -1, false},
}};

// The loopback plug: each output wired to one input.
inline constexpr std::array<std::pair<int, int>, 5> kLoopback{{
    {1, 13}, {2, 15}, {16, 10}, {17, 11}, {14, 12}}};

// The control bit that turns the data lines around (no pin of its own).
inline constexpr int kDirectionBit = 5;

constexpr const Pin &pin(int number) { return kPins[static_cast<std::size_t>(number - 1)]; }

// The pin's bit in its register; 0 for a ground pin.
constexpr std::uint8_t bitMask(const Pin &pin)
{
    return pin.bit < 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(1u << pin.bit);
}

// The level at the connector for a register byte, inversion applied.
constexpr bool pinLevel(const Pin &pin, std::uint8_t registerByte)
{
    if (pin.direction == Direction::Ground)
        return false;
    return ((registerByte & bitMask(pin)) != 0) != pin.inverted;
}

// The register byte with that pin set to `high` at the connector.
constexpr std::uint8_t withPinLevel(const Pin &pin, std::uint8_t registerByte, bool high)
{
    const std::uint8_t mask = bitMask(pin);
    return high != pin.inverted ? static_cast<std::uint8_t>(registerByte | mask)
                                : static_cast<std::uint8_t>(registerByte & ~mask);
}

constexpr std::optional<int> pinOf(const char *signal)
{
    for (const Pin &candidate : kPins) {
        const char *a = candidate.signal;
        const char *b = signal;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b)
            return candidate.number;
    }
    return std::nullopt;
}

constexpr int loopbackPartner(int number)
{
    for (const auto &[from, to] : kLoopback) {
        if (from == number)
            return to;
        if (to == number)
            return from;
    }
    return 0;
}

} // namespace pinlamp::pinout
