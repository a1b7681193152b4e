#pragma once

#include "win32api/platform.h"
#include "homes/windows/port_library.h"
#include "ports/port.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace pinlamp::windowshost {

// The platform calls as Windows answers them: every call forwards to the
// real Win32 API, the service functions through the addresses that
// GetProcAddress found for them.
//
// The driver's device has a second way. The connection opens the device,
// then on the NT family registers and starts the driver's service and opens
// it again. When that second open fails too, the device is answered by the
// signed port-I/O library beside the program (64-bit Windows refuses the
// unsigned driver): its handle then carries the same request pairs, each
// register reached with the library's Inp32 and Out32. If the library
// cannot be used either, the open fails with the code of the driver's own
// path.
class WindowsPlatform : public Platform, public Shell {
public:
    WindowsPlatform();
    ~WindowsPlatform() override;

    // A port at any base, through the port-I/O library beside the program
    // (the driver reaches the three standard bases only). Its failure says
    // why the library cannot be used.
    ports::Opened openLibraryPort(const ports::PortId &id);

    // Which way the last open device reaches the port, for the user; empty
    // before a device is open.
    std::string portRoute() const;
    // Where the library goes when it is not beside the program, or why the
    // one there could not be used, in one line; empty when it was not
    // needed or used.
    std::string libraryProblem() const;

    bool GetVersionExA(OsVersionInfoA &info) override;
    void SetLastError(std::uint32_t code) override;
    std::uint32_t GetLastError() override;
    Handle CreateFileA(const char *fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                       void *securityAttributes, std::uint32_t creationDisposition,
                       std::uint32_t flagsAndAttributes, Handle templateFile) override;
    bool CloseHandle(Handle handle) override;
    bool DeviceIoControl(Handle device, std::uint32_t ioControlCode, void *inBuffer,
                         std::uint32_t inBufferSize, void *outBuffer, std::uint32_t outBufferSize,
                         std::uint32_t *bytesReturned, void *overlapped) override;
    Module LoadLibraryA(const char *fileName) override;
    ProcAddress GetProcAddress(Module module, const char *procName) override;
    bool FreeLibrary(Module module) override;
    std::string ModuleFileName() override;
    ScHandle OpenSCManagerA(ProcAddress fn, const char *machineName, const char *databaseName,
                            std::uint32_t desiredAccess) override;
    ScHandle CreateServiceA(ProcAddress fn, ScHandle manager, const char *serviceName,
                            const char *displayName, std::uint32_t desiredAccess,
                            std::uint32_t serviceType, std::uint32_t startType,
                            std::uint32_t errorControl, const char *binaryPathName,
                            const char *loadOrderGroup, std::uint32_t *tagId,
                            const char *dependencies, const char *serviceStartName,
                            const char *password) override;
    ScHandle OpenServiceA(ProcAddress fn, ScHandle manager, const char *serviceName,
                          std::uint32_t desiredAccess) override;
    bool StartServiceA(ProcAddress fn, ScHandle service, std::uint32_t numArgs,
                       const char **args) override;
    bool DeleteService(ProcAddress fn, ScHandle service) override;
    bool CloseServiceHandle(ProcAddress fn, ScHandle handle) override;
    // The processor's in and out instructions: only the 9x family lets a
    // program use them, and only there does the connection call these.
    std::uint8_t PortIn(std::uint16_t address) override;
    void PortOut(std::uint16_t address, std::uint8_t value) override;

    std::intptr_t ShellExecuteA(WindowHandle owner, const char *operation, const char *file,
                                const char *parameters, const char *directory,
                                std::int32_t showCommand) override;

private:
    enum class Route { None, Driver, Library };

    Handle openDevice(const char *fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                      void *securityAttributes, std::uint32_t creationDisposition,
                      std::uint32_t flagsAndAttributes, Handle templateFile);
    bool isNt();
    bool libraryTransfer(std::uint32_t ioControlCode, void *inBuffer, std::uint32_t inBufferSize,
                         void *outBuffer, std::uint32_t outBufferSize,
                         std::uint32_t *bytesReturned);

    PortLibrary m_library;
    bool m_deviceMissed = false;
    std::set<Handle> m_driverDevices; // open handles of the driver's device
    Route m_route = Route::None;
    int m_family = 0; // 0 not asked, else the version query's platform identifier
};

} // namespace pinlamp::windowshost
