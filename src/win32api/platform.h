#pragma once

#include <cstdint>
#include <string>

namespace pinlamp {

// Windows handle types as plain integers, so that every home of the
// platform layer can hand out its own values.
using Handle = std::intptr_t;
using Module = std::intptr_t;
using ScHandle = std::intptr_t;
using WindowHandle = std::intptr_t;

inline constexpr Handle kInvalidHandleValue = -1;

// A function address as GetProcAddress gives it; null when missing.
struct ProcAddress {
    void *value = nullptr;
    explicit operator bool() const { return value != nullptr; }
};

// OSVERSIONINFOA: 148 bytes, the size member first.
struct OsVersionInfoA {
    std::uint32_t dwOSVersionInfoSize = 0;
    std::uint32_t dwMajorVersion = 0;
    std::uint32_t dwMinorVersion = 0;
    std::uint32_t dwBuildNumber = 0;
    std::uint32_t dwPlatformId = 0;
    char szCSDVersion[128] = {};
};
static_assert(sizeof(OsVersionInfoA) == 148);

// The Windows constants the homes use, by their Windows names. <windows.h>
// defines the same names as macros: include this header before it.
namespace win32 {
inline constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

inline constexpr std::uint32_t GENERIC_READ = 0x80000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr std::uint32_t FILE_SHARE_READ = 1;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 2;
inline constexpr std::uint32_t OPEN_EXISTING = 3;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

inline constexpr std::uint32_t SERVICE_KERNEL_DRIVER = 1;
inline constexpr std::uint32_t SERVICE_DEMAND_START = 3;
inline constexpr std::uint32_t SERVICE_ERROR_NORMAL = 1;

inline constexpr std::uint32_t FILE_DEVICE_UNKNOWN = 0x22;
inline constexpr std::uint32_t METHOD_BUFFERED = 0;
inline constexpr std::uint32_t FILE_ANY_ACCESS = 0;
constexpr std::uint32_t ctlCode(std::uint32_t deviceType, std::uint32_t function,
                                std::uint32_t method, std::uint32_t access)
{
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

inline constexpr std::int32_t SW_RESTORE = 9;

// Last-error codes that the homes report.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_DEV_NOT_EXIST = 55;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
inline constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
inline constexpr std::uint32_t ERROR_BUSY = 170;
inline constexpr std::uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr std::uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr std::uint32_t ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr std::uint32_t ERROR_SERVICE_EXISTS = 1073;
inline constexpr std::uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

// ShellExecuteA results.
inline constexpr std::intptr_t SE_ERR_NOASSOC = 31;
} // namespace win32

// The system calls that the port connection makes, with their Windows
// meanings: arguments, results and last-error codes. Calls that fail set
// the last-error code as Windows does.
class Platform {
public:
    virtual ~Platform() = default;

    virtual bool GetVersionExA(OsVersionInfoA &info) = 0;
    virtual void SetLastError(std::uint32_t code) = 0;
    virtual std::uint32_t GetLastError() = 0;

    virtual Handle CreateFileA(const char *fileName, std::uint32_t desiredAccess,
                               std::uint32_t shareMode, void *securityAttributes,
                               std::uint32_t creationDisposition,
                               std::uint32_t flagsAndAttributes, Handle templateFile) = 0;
    virtual bool CloseHandle(Handle handle) = 0;
    virtual bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void *inBuffer,
                                 std::uint32_t inBufferSize, void *outBuffer,
                                 std::uint32_t outBufferSize, std::uint32_t *bytesReturned,
                                 void *overlapped) = 0;

    virtual Module LoadLibraryA(const char *fileName) = 0;
    virtual ProcAddress GetProcAddress(Module module, const char *procName) = 0;
    virtual bool FreeLibrary(Module module) = 0;

    // The full path of the running program's file (GetModuleFileNameA).
    virtual std::string ModuleFileName() = 0;

    // The service-manager functions, called through the addresses that
    // GetProcAddress gave for them.
    virtual ScHandle OpenSCManagerA(ProcAddress fn, const char *machineName,
                                    const char *databaseName, std::uint32_t desiredAccess) = 0;
    virtual ScHandle CreateServiceA(ProcAddress fn, ScHandle manager, const char *serviceName,
                                    const char *displayName, std::uint32_t desiredAccess,
                                    std::uint32_t serviceType, std::uint32_t startType,
                                    std::uint32_t errorControl, const char *binaryPathName,
                                    const char *loadOrderGroup, std::uint32_t *tagId,
                                    const char *dependencies, const char *serviceStartName,
                                    const char *password) = 0;
    virtual ScHandle OpenServiceA(ProcAddress fn, ScHandle manager, const char *serviceName,
                                  std::uint32_t desiredAccess) = 0;
    virtual bool StartServiceA(ProcAddress fn, ScHandle service, std::uint32_t numArgs,
                               const char **args) = 0;
    virtual bool DeleteService(ProcAddress fn, ScHandle service) = 0;
    virtual bool CloseServiceHandle(ProcAddress fn, ScHandle handle) = 0;

    // The processor's port instructions.
    virtual std::uint8_t PortIn(std::uint16_t address) = 0;
    virtual void PortOut(std::uint16_t address, std::uint8_t value) = 0;
};

// Opening a document with the program associated with its type.
class Shell {
public:
    virtual ~Shell() = default;
    // Greater than 32 on success, an error code of 32 or less on failure.
    virtual std::intptr_t ShellExecuteA(WindowHandle owner, const char *operation,
                                        const char *file, const char *parameters,
                                        const char *directory, std::int32_t showCommand) = 0;
};

} // namespace pinlamp
