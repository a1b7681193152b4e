#pragma once

#include "platform/document_opener.h"
#include "platform/linux/kernel.h"
#include "platform/linux/ppdev_port.h"
#include "platform/platform.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pinlamp::linuxhost {

// The platform calls answered by Linux. The driver device is served by the
// kernel's ppdev driver; there is no service manager, so that path fails
// and the second open of the device decides.
class LinuxPlatform : public Platform, public Shell {
public:
    // Diagnostics for the user go to standard error unless redirected.
    using Diagnostics = std::function<void(const std::string &line)>;

    LinuxPlatform();
    LinuxPlatform(Kernel &kernel, ParportPaths paths, Diagnostics diagnostics);
    ~LinuxPlatform() override;

    // Hands a document to the desktop's viewer; false when nothing took it.
    void setOpener(DocumentOpener opener) { m_opener = std::move(opener); }
    // Standard bases served by other ports (--lpt1, --port 0xD010).
    void setPortMap(PortMap map) { m_portMap = std::move(map); }
    // The one standard base a front end uses: the ports serving the others
    // are neither opened nor spoken of.
    void setOnlyPort(std::uint16_t base) { m_onlyPort = base; }

    bool GetVersionExA(OsVersionInfoA &info) override;
    void SetLastError(std::uint32_t code) override { m_lastError = code; }
    std::uint32_t GetLastError() override { return m_lastError; }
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
    std::uint8_t PortIn(std::uint16_t address) override;
    void PortOut(std::uint16_t address, std::uint8_t value) override;

    std::intptr_t ShellExecuteA(WindowHandle owner, const char *operation, const char *file,
                                const char *parameters, const char *directory,
                                std::int32_t showCommand) override;

private:
    bool fail(std::uint32_t code);

    Kernel &m_kernel;
    ParportPaths m_paths;
    PortMap m_portMap;
    std::optional<std::uint16_t> m_onlyPort;
    Diagnostics m_diagnostics;
    std::vector<std::string> m_lastProblems;
    std::map<Handle, std::vector<std::unique_ptr<PpdevPort>>> m_devices;
    Handle m_nextHandle = 0x40;
    std::uint32_t m_lastError = 0;
    DocumentOpener m_opener;
};

} // namespace pinlamp::linuxhost
