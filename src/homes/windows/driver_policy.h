#pragma once

#include <string>

namespace pinlamp::windowshost {

// What Windows 10 and 11 do to a signed driver that the port-I/O library
// installs: with memory integrity (hypervisor-enforced code integrity) or
// the vulnerable driver blocklist on, the driver is refused and the library
// reports it closed. Both are read from the registry; a value that is not
// there counts as off, since we say only what we can see.
struct DriverPolicy {
    bool memoryIntegrity = false;
    bool blocklist = false;
};

DriverPolicy readDriverPolicy();

// What refuses the library's driver and what the user can do, in one
// line; empty when neither is on.
std::string driverRefusal(const DriverPolicy &policy);

// True on 64-bit Windows, for a 64-bit program or a 32-bit one under
// WOW64: there the unsigned port driver is never loaded.
bool sixtyFourBitWindows();

} // namespace pinlamp::windowshost
