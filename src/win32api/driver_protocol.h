#pragma once

#include "win32api/platform.h"

#include <array>
#include <cstdint>

// The port driver's device as a driver serves it: its name, its two I/O
// controls and the request pairs in their one buffer.
namespace pinlamp::driver {

inline constexpr const char *kDevicePath = R"(\\.\ZezAzoravAduzo)";
// The driver's file, looked for in the program's folder, and the service
// that loads it.
inline constexpr const char *kDriverFileName = "VANTORIS.SYS";
inline constexpr const char *kServiceName = "vantoris";

// The three adapter bases of a PC, in the order the presence test takes them.
inline constexpr std::uint16_t kBase3BC = 0x3BC;
inline constexpr std::uint16_t kBase378 = 0x378;
inline constexpr std::uint16_t kBase278 = 0x278;
inline constexpr std::array<std::uint16_t, 3> kAdapterBases{kBase3BC, kBase378, kBase278};

inline constexpr std::uint32_t kReadPorts =
    win32::ctlCode(win32::FILE_DEVICE_UNKNOWN, 0x14, win32::METHOD_BUFFERED, win32::FILE_ANY_ACCESS);
inline constexpr std::uint32_t kWritePorts =
    win32::ctlCode(win32::FILE_DEVICE_UNKNOWN, 0x18, win32::METHOD_BUFFERED, win32::FILE_ANY_ACCESS);

// Whether a file name names the driver's device (names are not case-sensitive).
constexpr bool isDevicePath(const char *name)
{
    if (!name)
        return false;
    const char *expected = kDevicePath;
    for (; *name && *expected; ++name, ++expected) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(*name) != lower(*expected))
            return false;
    }
    return *name == *expected;
}

struct RegisterName {
    std::uint16_t base;
    int offset;
};

// The I/O address a request's Code names: the high nibble picks the base
// (1: 0x3BC, 2: 0x378, anything else 0x278), the low three bits are the
// offset; bit 3 takes no part.
constexpr RegisterName decode(std::uint8_t code)
{
    const int nibble = code >> 4;
    const std::uint16_t base = nibble == 1 ? kBase3BC : nibble == 2 ? kBase378 : kBase278;
    return {base, code & 7};
}

// The selector (a Code's high nibble) that names the adapter at a base.
constexpr std::uint8_t selectorFor(std::uint16_t base)
{
    return base == kBase3BC ? 0x10 : base == kBase378 ? 0x20 : 0x30;
}
static_assert(decode(selectorFor(kBase3BC)).base == kBase3BC &&
              decode(selectorFor(kBase378)).base == kBase378 &&
              decode(selectorFor(kBase278)).base == kBase278);

constexpr std::uint16_t registerAddress(std::uint8_t code)
{
    const RegisterName name = decode(code);
    return static_cast<std::uint16_t>(name.base + name.offset);
}

// Checks a request as the driver receives it; 0 when it can be carried out.
constexpr std::uint32_t checkRequest(std::uint32_t code, const void *in, std::uint32_t inSize,
                                     const void *out, std::uint32_t outSize)
{
    if (code != kReadPorts && code != kWritePorts)
        return win32::ERROR_INVALID_FUNCTION;
    if (inSize != outSize || inSize % 2 != 0 || (inSize != 0 && (!in || !out)))
        return win32::ERROR_INVALID_PARAMETER;
    return 0;
}

// The words for the last-error codes that the homes report.
constexpr const char *errorWords(std::uint32_t code)
{
    switch (code) {
    case win32::ERROR_INVALID_FUNCTION: return "the driver does not know the request";
    case win32::ERROR_FILE_NOT_FOUND: return "not found";
    case win32::ERROR_ACCESS_DENIED: return "access denied";
    case win32::ERROR_INVALID_HANDLE: return "the device is not open";
    case win32::ERROR_GEN_FAILURE: return "the device does not work";
    case win32::ERROR_NOT_SUPPORTED: return "not supported";
    case win32::ERROR_DEV_NOT_EXIST: return "the device does not exist";
    case win32::ERROR_INVALID_PARAMETER: return "invalid parameter";
    case win32::ERROR_BUSY: return "busy";
    case win32::ERROR_DEVICE_NOT_CONNECTED: return "the device is not connected";
    default: return "";
    }
}

} // namespace pinlamp::driver
