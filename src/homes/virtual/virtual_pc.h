#pragma once

#include "desktop/document_opener.h"
#include "win32api/platform.h"
#include "homes/virtual/adapter.h"
#include "ports/clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pinlamp::virtualpc {

enum class Family { NT, Win9x };

struct RegisterAccess {
    bool write = false;
    std::uint16_t address = 0;
    std::uint8_t value = 0;
    bool operator==(const RegisterAccess &) const = default;
};

// One entry of the record: a system call by name, or a register access.
struct Event {
    std::string call;
    std::optional<RegisterAccess> access;
};

struct Service {
    std::string displayName;
    std::uint32_t serviceType = 0;
    std::uint32_t startType = 0;
    std::uint32_t errorControl = 0;
    std::string binaryPath;
    bool running = false;
    bool markedForDelete = false;
};

// A whole simulated PC: its Windows family, the port driver and its service,
// the service manager, three adapter slots with plugs, and a record of every
// call and register access. Tests and `pinlamp --virtual` run on it.
class VirtualPc : public Platform, public Shell {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    VirtualPc();
    // Its adapters' outside devices keep a reference to it.
    VirtualPc(const VirtualPc &) = delete;
    VirtualPc &operator=(const VirtualPc &) = delete;

    // The PC that `pinlamp --virtual` shows: NT, the driver not installed but
    // its file beside the program, loopback plugs on LPT1 and LPT2.
    static void configureDemo(VirtualPc &pc);

    // Set-up.
    void setFamily(Family family) { m_family = family; }
    void setDriverInstalled(bool installed) { m_driverInstalled = installed; }
    void setProgramPath(std::string path) { m_programPath = std::move(path); }
    const std::string &programPath() const { return m_programPath; }
    std::string driverPathBesideProgram() const;
    // The driver's file in the folder of the program, wherever the program
    // is by the time the file is looked for.
    void setDriverFileBesideProgram(bool present) { m_driverFileBesideProgram = present; }
    void addFile(const std::string &path) { m_files[lower(path)] = true; }
    bool fileExists(const std::string &path) const;
    Adapter &adapter(std::uint16_t base);
    const Adapter &adapter(std::uint16_t base) const;
    std::array<Adapter, 3> &adapters() { return m_adapters; }

    // Time as devices outside the computer see it, and as its ports are
    // timed by: the steady clock unless a test sets its own. A clock set
    // with setTime() is also the one its ports give; one set with
    // setClock() moves the devices only.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setTime(ports::Clock &time) { m_time = &time; }
    ports::Clock &time() const { return *m_time; }
    std::chrono::steady_clock::time_point now() const;
    // A device on every adapter drives the five status pins as a counter
    // that starts at 0 now and steps every millisecond.
    void attachStatusCounter();

    // The service manager's faults on demand.
    void setServiceLibraryMissing(bool missing) { m_libraryMissing = missing; }
    void setManagerRefused(bool refused) { m_managerRefused = refused; }
    void setStartRefused(bool refused) { m_startRefused = refused; }
    void registerService(const std::string &name, const Service &service);

    // Faults of the driver device: every request from now on fails with
    // `code` after carrying out `afterPairs` pairs; the device going away.
    void failRequests(std::uint32_t code, std::uint32_t afterPairs = 0);
    void clearFaults() { m_requestFault.reset(); }
    void removeDevice() { m_deviceRemoved = true; }

    // What happened. A PC that runs for long keeps no record.
    void setRecording(bool on) { m_recording = on; }
    const std::vector<Event> &record() const { return m_record; }
    std::vector<std::string> calls() const;
    std::vector<RegisterAccess> accesses() const;
    std::vector<RegisterAccess> writes() const;
    int count(const std::string &callPrefix) const;
    void clearRecord() { m_record.clear(); }
    std::optional<Service> service(const std::string &name) const;
    int openHandles() const { return static_cast<int>(m_handles.size()); }
    bool deviceAvailable() const;

    // Shell: documents are looked for in the real current directory; an
    // opener, when set, hands them to a viewer.
    void setOpener(DocumentOpener opener) { m_opener = std::move(opener); }
    void setNoAssociation(bool none) { m_noAssociation = none; }

    // Platform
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

    // Shell
    std::intptr_t ShellExecuteA(WindowHandle owner, const char *operation, const char *file,
                                const char *parameters, const char *directory,
                                std::int32_t showCommand) override;

    // The bus, as the driver and the port instructions reach it.
    std::uint8_t busRead(std::uint16_t address);
    void busWrite(std::uint16_t address, std::uint8_t value);

private:
    enum class HandleKind { Device, Manager, Service, Library };
    struct OpenHandle {
        HandleKind kind;
        std::string serviceName;
    };

    static std::string lower(std::string text);
    bool fail(std::uint32_t code);
    void note(std::string call);
    void noteAccess(const RegisterAccess &access);
    bool exportIs(ProcAddress fn, int index, const char *name);
    // The service that a call to a service handle names, not marked for
    // deletion; null, with the error that Windows gives, otherwise.
    Service *liveService(ProcAddress fn, int index, const char *name, std::intptr_t value);
    std::intptr_t newHandle(HandleKind kind, std::string serviceName = {});
    const OpenHandle *handle(std::intptr_t value, HandleKind kind) const;
    void forgetServiceIfDone(const std::string &name);

    Family m_family = Family::NT;
    bool m_driverInstalled = false;
    bool m_deviceRemoved = false;
    std::string m_programPath = R"(C:\Pinlamp\pinlamp.exe)";
    std::map<std::string, bool> m_files;
    bool m_driverFileBesideProgram = false;
    std::array<Adapter, 3> m_adapters{Adapter(kAdapterBases[0]), Adapter(kAdapterBases[1]),
                                      Adapter(kAdapterBases[2])};
    Clock m_clock;
    ports::Clock *m_time = &ports::steadyClock();

    bool m_libraryMissing = false;
    bool m_managerRefused = false;
    bool m_startRefused = false;
    std::map<std::string, Service> m_services;

    struct RequestFault {
        std::uint32_t code;
        std::uint32_t afterPairs;
    };
    std::optional<RequestFault> m_requestFault;

    std::uint32_t m_lastError = 0;
    std::intptr_t m_nextHandle = 0x100;
    std::map<std::intptr_t, OpenHandle> m_handles;
    std::vector<Event> m_record;
    bool m_recording = true;

    DocumentOpener m_opener;
    bool m_noAssociation = false;
};

} // namespace pinlamp::virtualpc
