/*
 * Reaches the parallel ports through the driver's device, or outside the NT family through the
 * processor's port instructions when no device opens. Construction opens the device, on NT works
 * on the driver's service after a miss and opens again, then may probe three adapters. Single and
 * batched accesses meet in transfer, which picks the way by FDevice. Destruction closes the device
 * and deletes the service through the function addresses found during construction.
 */
#include "lptio/lptio.h"

#include <limits>

namespace pinlamp {

TLptPortConnection::TLptPortConnection(Platform &platform, TAdapterTest adapterTest)
    : m_platform(platform)
{
    OsVersionInfoA version;
    version.dwOSVersionInfoSize = sizeof(OsVersionInfoA);
    m_platform.GetVersionExA(version);
    FIsNT = version.dwPlatformId == win32::VER_PLATFORM_WIN32_NT;

    openDevice();
    if (FDevice == kInvalidHandleValue && FIsNT) {
        startDriverService();
        // The second open is made however far the service work got.
        openDevice();
    }

    // Read before the adapter tests, since their transfers reset the last-error code.
    FCreateError = m_platform.GetLastError();
    if (Ready() && adapterTest == TAdapterTest::Detect) {
        FPresent3BC = DetectPort(LPT_3BC);
        FPresent378 = DetectPort(LPT_378);
        FPresent278 = DetectPort(LPT_278);
    }
}

void TLptPortConnection::openDevice()
{
    // Cleared so that FCreateError does not carry a code left by an earlier call.
    m_platform.SetLastError(0);
    FDevice = m_platform.CreateFileA(DEVICE_PATH, win32::GENERIC_READ | win32::GENERIC_WRITE,
                                     win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr,
                                     win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, 0);
}

void TLptPortConnection::startDriverService()
{
    // The library stays loaded after this method, because the destructor calls through the same
    // addresses.
    FAdvApi = m_platform.LoadLibraryA(ADVAPI_LIBRARY);
    if (FAdvApi == 0)
        return;

    FOpenSCManager = m_platform.GetProcAddress(FAdvApi, "OpenSCManagerA");
    FCloseServiceHandle = m_platform.GetProcAddress(FAdvApi, "CloseServiceHandle");
    FCreateService = m_platform.GetProcAddress(FAdvApi, "CreateServiceA");
    FStartService = m_platform.GetProcAddress(FAdvApi, "StartServiceA");
    FOpenService = m_platform.GetProcAddress(FAdvApi, "OpenServiceA");
    FDeleteService = m_platform.GetProcAddress(FAdvApi, "DeleteService");

    const ScHandle manager =
        m_platform.OpenSCManagerA(FOpenSCManager, nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == 0)
        return;

    const std::string program = m_platform.ModuleFileName();
    const auto separator = program.find_last_of("\\/");
    const std::string folder =
        separator == std::string::npos ? std::string() : program.substr(0, separator + 1);
    FDriverPath = folder + DRIVER_FILE_NAME;

    ScHandle service = m_platform.CreateServiceA(
        FCreateService, manager, SERVICE_NAME, SERVICE_DISPLAY_NAME, SERVICE_ALL_ACCESS,
        win32::SERVICE_KERNEL_DRIVER, win32::SERVICE_DEMAND_START, win32::SERVICE_ERROR_NORMAL,
        FDriverPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    // Creation fails when the service is already registered, for instance by an earlier run, so
    // the existing one is opened instead.
    if (service == 0)
        service = m_platform.OpenServiceA(FOpenService, manager, SERVICE_NAME, SERVICE_ALL_ACCESS);

    if (service != 0) {
        FStartArg = nullptr;
        m_platform.StartServiceA(FStartService, service, 0, &FStartArg);
        // Recorded whatever the start returned: destruction then deletes the
        // service even when the start was refused.
        FServiceStarted = true;
        m_platform.CloseServiceHandle(FCloseServiceHandle, service);
    }
    m_platform.CloseServiceHandle(FCloseServiceHandle, manager);
}

TLptPortConnection::~TLptPortConnection()
{
    // The device is closed before the service is deleted, so this handle no longer holds the
    // driver.
    if (FDevice != kInvalidHandleValue)
        m_platform.CloseHandle(FDevice);

    if (FServiceStarted && FIsNT && FAdvApi != 0) {
        const ScHandle manager =
            m_platform.OpenSCManagerA(FOpenSCManager, nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (manager != 0) {
            const ScHandle service =
                m_platform.OpenServiceA(FOpenService, manager, SERVICE_NAME, SERVICE_ALL_ACCESS);
            if (service != 0) {
                m_platform.DeleteService(FDeleteService, service);
                m_platform.CloseServiceHandle(FCloseServiceHandle, service);
            }
            m_platform.CloseServiceHandle(FCloseServiceHandle, manager);
        }
        // Last, because the service calls above run code inside this library.
        m_platform.FreeLibrary(FAdvApi);
    }
}

bool TLptPortConnection::Ready() const
{
    // Outside the NT family a missing device is no obstacle, as transfer then uses the port
    // instructions.
    return !(FIsNT && FDevice == kInvalidHandleValue);
}

bool TLptPortConnection::transfer(std::uint32_t ioControlCode, TPortRequest *pairs,
                                  std::uint32_t count)
{
    if (!Ready())
        return false;
    if (count == 0)
        return true;
    // With two-byte pairs the largest count is 4294967295 / 2 = 2147483647.
    if (count > std::numeric_limits<std::uint32_t>::max() / sizeof(TPortRequest)) {
        // The buffer size would not fit the request's 32-bit length.
        m_platform.SetLastError(win32::ERROR_INVALID_PARAMETER);
        return false;
    }

    if (FDevice != kInvalidHandleValue) {
        const std::uint32_t size = count * sizeof(TPortRequest);
        std::uint32_t returned = 0;
        // The result is judged by the last-error code, not by the return value, so an old code
        // must be cleared first. One buffer serves both ways, so values read land in pairs.
        m_platform.SetLastError(0);
        m_platform.DeviceIoControl(FDevice, ioControlCode, pairs, size, pairs, size, &returned,
                                   nullptr);
        return m_platform.GetLastError() == 0;
    }

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t address = registerAddress(pairs[i].Code);
        if (ioControlCode == IOCTL_READ_PORTS)
            pairs[i].Value = PortIn(address);
        else
            PortOut(address, pairs[i].Value);
    }
    return true;
}

bool TLptPortConnection::ReadPorts(TPortRequest *Pairs, std::uint32_t Count)
{
    return transfer(IOCTL_READ_PORTS, Pairs, Count);
}

bool TLptPortConnection::WritePorts(TPortRequest *Pairs, std::uint32_t Count)
{
    return transfer(IOCTL_WRITE_PORTS, Pairs, Count);
}

std::uint8_t TLptPortConnection::ReadPort(std::uint8_t Selector, std::uint8_t Reg)
{
    // Selector 0x30 with register 1 gives the code 0x31. The value starts at 0, so a transfer that
    // leaves the pair alone reads as 0.
    TPortRequest pair{static_cast<std::uint8_t>(Selector | Reg), 0};
    ReadPorts(&pair, 1);
    return pair.Value;
}

bool TLptPortConnection::WritePort(std::uint8_t Selector, std::uint8_t Reg, std::uint8_t Value)
{
    TPortRequest pair{static_cast<std::uint8_t>(Selector | Reg), Value};
    return WritePorts(&pair, 1);
}

// Takes an adapter as present when its data register holds three patterns, or else when its
// control or status byte is neither 0x00 nor 0xFF. An address that reads 0xFF throughout fails all
// of these tests.
bool TLptPortConnection::DetectPort(std::uint8_t Selector)
{
    const std::uint8_t saved = ReadPort(Selector, REG_DATA);
    bool found = true;
    for (const std::uint8_t pattern : {std::uint8_t{0x00}, std::uint8_t{0x55}, std::uint8_t{0xAA}}) {
        WritePort(Selector, REG_DATA, pattern);
        found = found && ReadPort(Selector, REG_DATA) == pattern;
    }
    // The patterns replace the port's data byte during the test, so the earlier one is put back
    // before either answer.
    WritePort(Selector, REG_DATA, saved);
    if (found)
        return true;

    const std::uint8_t control = ReadPort(Selector, REG_CONTROL);
    if (control != 0x00 && control != 0xFF)
        return true;
    const std::uint8_t status = ReadPort(Selector, REG_STATUS);
    return status != 0x00 && status != 0xFF;
}

std::uint8_t TLptPortConnection::PortIn(std::uint16_t Address)
{
    return m_platform.PortIn(Address);
}

void TLptPortConnection::PortOut(std::uint16_t Address, std::uint8_t Value)
{
    m_platform.PortOut(Address, Value);
}

} // namespace pinlamp
