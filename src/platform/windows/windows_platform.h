/*
 * Declares the Windows side of two interfaces, Platform and Shell, in a single class with no
 * fields of its own. What has to last between calls, such as handles, modules and function
 * addresses, is therefore held by the caller and handed back in. That sets the order: LoadLibraryA
 * gives the module that GetProcAddress searches, and the address found goes in as `fn` of a
 * service call. OpenSCManagerA then gives the manager that CreateServiceA and OpenServiceA work
 * on.
 */
#pragma once

#include "platform/platform.h"

namespace pinlamp::windowshost {

// The platform calls as Windows answers them: every call forwards to the
// real Win32 API, the service functions through the addresses that
// GetProcAddress found for them.
class WindowsPlatform : public Platform, public Shell {
public:
    bool GetVersionExA(OsVersionInfoA &info) override;
    void SetLastError(std::uint32_t code) override;
    // Win32 keeps this code per thread, and a later API call may replace it: ask on the same
    // thread, straight after the call that failed.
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
    // Addresses found in the module die with its last reference, so service calls through them
    // must come before this.
    bool FreeLibrary(Module module) override;
    std::string ModuleFileName() override;
    // ProcAddress is one type for every service function, so the compiler cannot catch an `fn`
    // that belongs to another.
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
    // Service handles end here, not in CloseHandle(), which is for handles such as CreateFileA's.
    bool CloseServiceHandle(ProcAddress fn, ScHandle handle) override;
    // The processor's in and out instructions: only the 9x family lets a
    // program use them, and only there does the connection call these.
    std::uint8_t PortIn(std::uint16_t address) override;
    void PortOut(std::uint16_t address, std::uint8_t value) override;

    std::intptr_t ShellExecuteA(WindowHandle owner, const char *operation, const char *file,
                                const char *parameters, const char *directory,
                                std::int32_t showCommand) override;
};

} // namespace pinlamp::windowshost
