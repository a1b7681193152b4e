#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Which port a user means, typed: parsed once where the user named it, and
// carried unchanged to the home that opens it.
namespace pinlamp::ports {

// The three standard ports of a PC, as every front end names them.
struct StandardPort {
    const char *name;   // "LPT1"
    int number;         // 1
    std::uint16_t base; // 0x378
};

// LPT1 first: the port a front end uses when the user names none.
inline constexpr std::array<StandardPort, 3> kStandardPorts{{
    {"LPT1", 1, 0x378},
    {"LPT2", 2, 0x278},
    {"LPT3", 3, 0x3BC},
}};

// The standard port at `base`; null when none is.
constexpr const StandardPort *standardPortAt(std::uint16_t base)
{
    for (const StandardPort &port : kStandardPorts) {
        if (port.base == base)
            return &port;
    }
    return nullptr;
}

// "0x3BC, 0x378 and 0x278": every standard base, highest first, for messages.
std::string standardBases();

constexpr bool isStandardNumber(int number)
{
    return number >= 1 && number <= static_cast<int>(kStandardPorts.size());
}

// Called only where a number names no standard port, which ends compiling.
inline void noStandardPortHasThisNumber() {}

// A standard port's number written in the code: one that names no standard
// port does not compile.
class StandardNumber {
public:
    consteval StandardNumber(int number) : m_number(number)
    {
        if (!isStandardNumber(number))
            noStandardPortHasThisNumber();
    }
    constexpr int value() const { return m_number; }

private:
    int m_number;
};

// A port: a standard one by its number, a base address, or a Linux device.
class PortId {
public:
    enum class Kind { Standard, Base, Device };

    // LPT1 to LPT3, by a number written in the code.
    static PortId lpt(StandardNumber number);
    // LPT1 to LPT3, by a number known only when the program runs. Nothing,
    // with a one-line reason, for a number that names no standard port.
    static std::optional<PortId> lpt(int number, std::string &error);
    // A standard port's base names that port: 0x378 is LPT1.
    static PortId at(std::uint16_t base);
    static PortId device(std::string path);

    Kind kind() const { return m_kind; }
    // The standard port this names; null for another base or a device.
    const StandardPort *standard() const;
    // The base address: the standard port's, or the one given; 0 for a device.
    std::uint16_t base() const { return m_base; }
    const std::string &devicePath() const { return m_device; }

    // "LPT1 (0x378)", "0xD010", "/dev/parport2".
    std::string describe() const;
    // "LPT1", "0xD010", "/dev/parport2": as a user would type it.
    std::string text() const;

    bool operator==(const PortId &) const = default;

private:
    PortId(Kind kind, std::uint16_t base, std::string device)
        : m_kind(kind), m_base(base), m_device(std::move(device))
    {
    }

    Kind m_kind;
    std::uint16_t m_base;
    std::string m_device;
};

// What a port may be named by.
enum class Naming { StandardAndBase, WithDevices };
// The naming this build's system accepts: devices name ports on Linux only.
Naming systemNaming();

// "LPT1".."LPT3" (any case), a hexadecimal base ("0xD010"), or where devices
// name ports, a path ("/dev/parport2"). Nothing, with a one-line reason that
// leaves the option's name to the caller, when the text is none of these.
std::optional<PortId> parsePortId(std::string_view text, std::string &error,
                                  Naming naming = systemNaming());

} // namespace pinlamp::ports
