#pragma once

#include <cstdint>
#include <string>

namespace pinlamp {

// The adapters and registers as the tester window names them: the selector
// of LPT1's adapter (0x20) or LPT2's (0x30), and the register's offset.
inline constexpr std::uint8_t LPT_3BC = 0x10;
inline constexpr std::uint8_t LPT_378 = 0x20;
inline constexpr std::uint8_t LPT_278 = 0x30;

inline constexpr std::uint8_t REG_DATA = 0;
inline constexpr std::uint8_t REG_STATUS = 1;
inline constexpr std::uint8_t REG_CONTROL = 2;

// What the tester window works its ports through: on Windows and the
// virtual PC the port driver's connection, elsewhere the system's ports.
class LptConnection {
public:
    virtual ~LptConnection() = default;
    virtual bool Ready() const = 0;
    virtual std::uint8_t ReadPort(std::uint8_t Selector, std::uint8_t Reg) = 0;
    virtual bool WritePort(std::uint8_t Selector, std::uint8_t Reg, std::uint8_t Value) = 0;
    // The system's code for why it is not ready (the last-error code on
    // Windows, errno elsewhere).
    virtual std::uint32_t CreateError() const = 0;
    // What failed and the fix, in the system's words, where the code alone
    // does not say it; "" otherwise.
    virtual std::string CreateProblem() const { return {}; }
};

} // namespace pinlamp
