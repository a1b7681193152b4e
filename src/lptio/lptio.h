#pragma once

#include "win32api/driver_protocol.h"
#include "win32api/platform.h"
#include "lptio/lpt_connection.h"

#include <cstdint>
#include <string>

namespace pinlamp {

inline constexpr const char *DEVICE_PATH = driver::kDevicePath;
inline constexpr std::uint32_t IOCTL_READ_PORTS = 0x220050;
inline constexpr std::uint32_t IOCTL_WRITE_PORTS = 0x220060;


inline constexpr std::uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr const char *SERVICE_NAME = driver::kServiceName;
inline constexpr const char *SERVICE_DISPLAY_NAME = "LPT port direct access service";
inline constexpr const char *DRIVER_FILE_NAME = driver::kDriverFileName;
inline constexpr const char *ADVAPI_LIBRARY = "ADVAPI32.DLL";

static_assert(IOCTL_READ_PORTS ==
              win32::ctlCode(win32::FILE_DEVICE_UNKNOWN, 0x14, win32::METHOD_BUFFERED,
                             win32::FILE_ANY_ACCESS));
static_assert(IOCTL_WRITE_PORTS ==
              win32::ctlCode(win32::FILE_DEVICE_UNKNOWN, 0x18, win32::METHOD_BUFFERED,
                             win32::FILE_ANY_ACCESS));

// One register access: Code names adapter and register, Value carries the byte.
struct TPortRequest {
    std::uint8_t Code;
    std::uint8_t Value;
};
static_assert(sizeof(TPortRequest) == 2);

using driver::registerAddress;
static_assert(registerAddress(LPT_3BC) == driver::kBase3BC &&
              registerAddress(LPT_378) == driver::kBase378 &&
              registerAddress(LPT_278) == driver::kBase278);
static_assert(IOCTL_READ_PORTS == driver::kReadPorts && IOCTL_WRITE_PORTS == driver::kWritePorts);

// The only way to the registers of the parallel-port adapters: through the
// port driver's device, registering and starting its service on the NT family
// when the device is missing, or directly with port instructions on 9x.
class TLptPortConnection : public LptConnection {
public:
    // Whether making the connection tests which adapters answer, by writing
    // test patterns to their data registers. A program that may only look
    // at the port it was given leaves them alone.
    enum class TAdapterTest { Detect, LeaveAlone };

    explicit TLptPortConnection(Platform &platform,
                                TAdapterTest adapterTest = TAdapterTest::Detect);
    ~TLptPortConnection() override;
    TLptPortConnection(const TLptPortConnection &) = delete;
    TLptPortConnection &operator=(const TLptPortConnection &) = delete;

    bool Ready() const override;
    bool ReadPorts(TPortRequest *Pairs, std::uint32_t Count);
    bool WritePorts(TPortRequest *Pairs, std::uint32_t Count);
    std::uint8_t ReadPort(std::uint8_t Selector, std::uint8_t Reg) override;
    bool WritePort(std::uint8_t Selector, std::uint8_t Reg, std::uint8_t Value) override;
    // The last-error code that making the connection left.
    std::uint32_t CreateError() const override { return FCreateError; }
    bool DetectPort(std::uint8_t Selector);
    std::uint8_t PortIn(std::uint16_t Address);
    void PortOut(std::uint16_t Address, std::uint8_t Value);

    bool present3BC() const { return FPresent3BC; }
    bool present378() const { return FPresent378; }
    bool present278() const { return FPresent278; }
    bool serviceStarted() const { return FServiceStarted; }

private:
    void startDriverService();
    void openDevice();
    bool transfer(std::uint32_t ioControlCode, TPortRequest *pairs, std::uint32_t count);

    Platform &m_platform;

    Handle FDevice = kInvalidHandleValue;
    bool FIsNT = false;
    bool FServiceStarted = false;
    Module FAdvApi = 0;
    std::string FDriverPath;
    const char *FStartArg = nullptr;
    ProcAddress FOpenSCManager;
    ProcAddress FCloseServiceHandle;
    ProcAddress FCreateService;
    ProcAddress FStartService;
    ProcAddress FOpenService;
    ProcAddress FDeleteService;
    bool FPresent3BC = false;
    bool FPresent378 = false;
    bool FPresent278 = false;
    std::uint32_t FCreateError = 0;
};

} // namespace pinlamp
