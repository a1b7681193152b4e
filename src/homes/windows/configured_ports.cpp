/*
 * Finds the parallel ports that are present on this PC and the I/O ranges that Windows has
 * assigned to them. SetupAPI lists the devices of the ports class, the PortName in each device's
 * registry key decides whether it is a parallel port, and the configuration manager then supplies
 * its ranges. Choosing a base address from those ranges is a separate step that touches no Windows
 * call, so it works on any list of ranges.
 */
#include "homes/windows/configured_ports.h"

#include "win32api/wide_text.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstring>

namespace pinlamp::windowshost {

namespace {

// The device class Ports (COM & LPT).
constexpr GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::wstring registryText(HKEY key, const wchar_t *value)
{
    wchar_t text[256] = {};
    // One character less than the buffer is offered, so the zero at the end survives even when the
    // stored string has no terminator. A longer value makes the query fail and gives empty text.
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE *>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return text;
}

std::vector<IoRange> ioRanges(DEVINST device)
{
    std::vector<IoRange> ranges;
    LOG_CONF configuration = 0;
    // The boot configuration is asked for only when the device has no allocated one; with neither,
    // the list stays empty.
    if (CM_Get_First_Log_Conf(&configuration, device, ALLOC_LOG_CONF) != CR_SUCCESS &&
        CM_Get_First_Log_Conf(&configuration, device, BOOT_LOG_CONF) != CR_SUCCESS)
        return ranges;
    RES_DES descriptor = 0;
    RES_DES previous = configuration;
    while (CM_Get_Next_Res_Des(&descriptor, previous, ResType_IO, nullptr, 0) == CR_SUCCESS) {
        // The previous descriptor is the starting point of the search, so it is freed only after
        // the next one is found. The first starting point is the configuration itself, which is
        // freed separately at the end.
        if (previous != configuration)
            CM_Free_Res_Des_Handle(previous);
        previous = descriptor;
        ULONG size = 0;
        if (CM_Get_Res_Des_Data_Size(&size, descriptor, 0) != CR_SUCCESS || size < sizeof(IO_DES))
            continue;
        std::vector<char> data(size);
        if (CM_Get_Res_Des_Data(descriptor, data.data(), size, 0) != CR_SUCCESS)
            continue;
        IO_DES header;
        std::memcpy(&header, data.data(), sizeof header);
        ranges.push_back({header.IOD_Alloc_Base, header.IOD_Alloc_End});
    }
    if (previous != configuration)
        CM_Free_Res_Des_Handle(previous);
    CM_Free_Log_Conf_Handle(configuration);
    return ranges;
}

} // namespace

std::optional<std::uint16_t> portBase(const std::vector<IoRange> &ranges)
{
    for (const IoRange &range : ranges) {
        // The order matters: last >= first keeps the unsigned subtraction from wrapping. 0x378 to
        // 0x37A differs by 2 and just fits three registers; the highest base accepted is 0xFFFD.
        if (range.last >= range.first && range.last - range.first >= 2 && range.first > 0 &&
            range.first + 2 <= 0xFFFF)
            return static_cast<std::uint16_t>(range.first);
    }
    return std::nullopt;
}

std::vector<ConfiguredPort> configuredPorts()
{
    std::vector<ConfiguredPort> ports;
    const HDEVINFO devices = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const HKEY key =
            SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const std::wstring name = registryText(key, L"PortName");
        RegCloseKey(key);
        // Serial ports share the class.
        if (name.size() < 4 || _wcsnicmp(name.c_str(), L"LPT", 3) != 0)
            continue;
        ConfiguredPort port;
        port.name = narrow(name);
        wchar_t friendly[256] = {};
        // A device without a friendly name is still listed, with that field empty.
        if (SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE *>(friendly),
                                              sizeof friendly - sizeof(wchar_t), nullptr))
            port.friendlyName = narrow(friendly);
        port.ranges = ioRanges(device.DevInst);
        ports.push_back(std::move(port));
    }
    SetupDiDestroyDeviceInfoList(devices);
    return ports;
}

} // namespace pinlamp::windowshost
