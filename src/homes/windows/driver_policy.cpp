/*
 * Reads two machine-wide driver settings from the registry and turns them into a one-line
 * explanation for the user. Reading and wording are separate, so the text depends only on the
 * policy passed in. A further check tells whether Windows itself is 64-bit, whatever the program's
 * own width.
 */
#include "homes/windows/driver_policy.h"

#include <windows.h>

namespace pinlamp::windowshost {

namespace {

// A DWORD under HKLM, from the 64-bit view also for a 32-bit program (the
// SYSTEM hive is shared anyway); false when the key or value is missing.
bool machineFlag(const wchar_t *key, const wchar_t *value)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) !=
        ERROR_SUCCESS)
        return false;
    DWORD data = 0, type = 0, size = sizeof(data);
    const LONG read = RegQueryValueExW(opened, value, nullptr, &type,
                                       reinterpret_cast<BYTE *>(&data), &size);
    RegCloseKey(opened);
    // Only a nonzero REG_DWORD counts as on; a value of another type or size reads as off.
    return read == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(data) && data != 0;
}

} // namespace

DriverPolicy readDriverPolicy()
{
    DriverPolicy policy;
    policy.memoryIntegrity = machineFlag(
        L"SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\"
        L"HypervisorEnforcedCodeIntegrity",
        L"Enabled");
    policy.blocklist = machineFlag(L"SYSTEM\\CurrentControlSet\\Control\\CI\\Config",
                                   L"VulnerableDriverBlocklistEnable");
    return policy;
}

std::string driverRefusal(const DriverPolicy &policy)
{
    std::string what;
    if (policy.memoryIntegrity)
        what = "memory integrity (Core isolation) is on";
    if (policy.blocklist)
        what += std::string(what.empty() ? "" : " and ") + "the vulnerable driver blocklist is on";
    if (what.empty())
        return {};
    // At least one flag is set here, so a clear blocklist means that memory integrity is the one
    // to turn off, and the reverse; otherwise both are named.
    const char *const setting = !policy.blocklist         ? "memory integrity"
                                : !policy.memoryIntegrity ? "the blocklist"
                                                          : "both";
    return "Windows refuses the library's driver: " + what + "; turn " + setting +
           " off in Windows Security (Device security, Core isolation) and restart, or use a "
           "32-bit Windows PC";
}

bool sixtyFourBitWindows()
{
    if (sizeof(void *) == 8)
        return true;
    // A 32-bit program runs under WOW64 only on 64-bit Windows. If the query itself fails, the
    // answer is false.
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

} // namespace pinlamp::windowshost
