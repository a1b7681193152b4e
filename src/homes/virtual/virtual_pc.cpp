/*
 * Answers the Windows calls of a port program from a model in memory: handles, services, a port
 * driver and the parallel adapters. Calls and register accesses go into one record while recording
 * is on, and fail keeps the code of a refused call. The service functions are reached through
 * entries that GetProcAddress hands out, and a service started that way makes the device available
 * to CreateFileA. Driver requests and direct port instructions meet in busRead and busWrite, which
 * pass each access to the adapter that covers the address.
 */
#include "homes/virtual/virtual_pc.h"


#include "desktop/document_opener.h"
#include "win32api/driver_protocol.h"
#include "ports/hex_text.h"
#include "homes/virtual/driver_setup.h"
#include "homes/virtual/status_counter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace pinlamp::virtualpc {

namespace {

// The six functions the service library exports; their addresses are the
// addresses of these entries.
constexpr const char *kExportNames[] = {"OpenSCManagerA", "CloseServiceHandle", "CreateServiceA",
                                        "StartServiceA",  "OpenServiceA",       "DeleteService"};
// One byte for each name. The contents are not used: each address is distinct, and that is enough
// to stand for a function.
char kExports[std::size(kExportNames)];
// The order has to match kExportNames, as one index serves the names and the entries:
// kCreateService is 2, the place of "CreateServiceA".
enum Export { kOpenSCManager, kCloseServiceHandle, kCreateService, kStartService, kOpenService,
              kDeleteService };

} // namespace

VirtualPc::VirtualPc() = default;

// Sets the driver's state and all three slots, but does not itself remove faults or outside
// devices; configureScenario does that before it calls this.
void VirtualPc::configureDemo(VirtualPc &pc)
{
    applyDriverSetup(pc, DriverSetup::DriverFileBeside);
    for (const std::uint16_t base : {driver::kBase378, driver::kBase278}) {
        pc.adapter(base).setPresent(true);
        pc.adapter(base).setPlug(Plug::Loopback);
    }
    pc.adapter(driver::kBase3BC).setPresent(false);
}

std::string VirtualPc::lower(std::string text)
{
    // Taking the character as unsigned keeps bytes above 127 from reaching tolower as negative
    // values, for which its behaviour is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string VirtualPc::driverPathBesideProgram() const
{
    // With no separator npos + 1 wraps to 0, the prefix is empty and the bare driver file name is
    // left. In C:\lab\p.exe the last separator is at 6, so the first 7 characters stay.
    const auto separator = m_programPath.find_last_of("\\/");
    return m_programPath.substr(0, separator + 1) + driver::kDriverFileName;
}

// Case is ignored, as in Windows file names, so the entries of m_files have to be in lower case to
// be found. The driver file beside the program is a flag and not an entry, and so follows the
// program's path.
bool VirtualPc::fileExists(const std::string &path) const
{
    const std::string name = lower(path);
    if (m_driverFileBesideProgram && name == lower(driverPathBesideProgram()))
        return true;
    return m_files.count(name) != 0;
}

// A clock that has been set wins over the PC's own time; without one, m_time has to be there to be
// asked.
std::chrono::steady_clock::time_point VirtualPc::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::microseconds(m_time->micros())));
}

void VirtualPc::attachStatusCounter()
{
    // The closure keeps the start and a pointer to this PC, which must not move or end while the
    // device is on. It replaces a device already there, where attachClockDevice would wrap it.
    const auto start = now();
    for (Adapter &each : m_adapters)
        each.setOutsideDevice([this, start] { return statusCounterDrives(now() - start); });
}

// Uses the const overload so that the search is written once. Casting const away is allowed
// because this object is not const here.
Adapter &VirtualPc::adapter(std::uint16_t base)
{
    return const_cast<Adapter &>(std::as_const(*this).adapter(base));
}

const Adapter &VirtualPc::adapter(std::uint16_t base) const
{
    for (const Adapter &candidate : m_adapters) {
        if (candidate.base() == base)
            return candidate;
    }
    // A slot without an adapter present is still found, so only an address that is no slot's base
    // ends here.
    throw std::out_of_range("no adapter slot at " + hex(base));
}

void VirtualPc::registerService(const std::string &name, const Service &service)
{
    // Replaces a registration of the same name, where CreateServiceA would refuse. The keys are in
    // lower case, so every lookup has to lower its name first.
    m_services[lower(name)] = service;
}

// With `afterPairs` 2, a request of four pairs carries out the first two and fails at the third,
// while one of two pairs succeeds. A failing request does not use the fault up.
void VirtualPc::failRequests(std::uint32_t code, std::uint32_t afterPairs)
{
    m_requestFault = RequestFault{code, afterPairs};
}

// The record mixes calls and register accesses in the order they happened; an event that carries
// an access is not a call.
std::vector<std::string> VirtualPc::calls() const
{
    std::vector<std::string> result;
    for (const Event &event : m_record) {
        if (!event.access)
            result.push_back(event.call);
    }
    return result;
}

std::vector<RegisterAccess> VirtualPc::accesses() const
{
    std::vector<RegisterAccess> result;
    for (const Event &event : m_record) {
        if (event.access)
            result.push_back(*event.access);
    }
    return result;
}

std::vector<RegisterAccess> VirtualPc::writes() const
{
    std::vector<RegisterAccess> result;
    for (const RegisterAccess &access : accesses()) {
        if (access.write)
            result.push_back(access);
    }
    return result;
}

int VirtualPc::count(const std::string &callPrefix) const
{
    // From position 0 rfind can match only at the start, which makes this a prefix test:
    // "CreateFileA" counts such calls whatever their argument.
    return static_cast<int>(std::count_if(m_record.begin(), m_record.end(), [&](const Event &e) {
        return !e.access && e.call.rfind(callPrefix, 0) == 0;
    }));
}

std::optional<Service> VirtualPc::service(const std::string &name) const
{
    const auto found = m_services.find(lower(name));
    if (found == m_services.end())
        return std::nullopt;
    return found->second;
}

// Removal outranks everything, then an installed driver is enough, and last a running service
// whose file still exists. A service marked for deletion still counts while it runs.
bool VirtualPc::deviceAvailable() const
{
    if (m_deviceRemoved)
        return false;
    if (m_driverInstalled)
        return true;
    return std::any_of(m_services.begin(), m_services.end(), [this](const auto &entry) {
        return entry.second.running && fileExists(entry.second.binaryPath);
    });
}

void VirtualPc::note(std::string call)
{
    if (m_recording)
        m_record.push_back({std::move(call), std::nullopt});
}

void VirtualPc::noteAccess(const RegisterAccess &access)
{
    if (m_recording)
        m_record.push_back({{}, access});
}

// Returns false so that a refusing call can set the code and leave in one statement. The calls
// here do not reset the code on success, so it has a meaning only after a failure.
bool VirtualPc::fail(std::uint32_t code)
{
    m_lastError = code;
    return false;
}

// Values go up by 4 and are not given out again, so a closed handle stays invalid instead of
// naming a newer object.
std::intptr_t VirtualPc::newHandle(HandleKind kind, std::string serviceName)
{
    const std::intptr_t value = m_nextHandle;
    m_nextHandle += 4;
    m_handles[value] = OpenHandle{kind, std::move(serviceName)};
    return value;
}

// The kind has to match too, so a library handle given where a service is wanted is refused like a
// closed one. The pointer lasts only until that handle is erased.
const VirtualPc::OpenHandle *VirtualPc::handle(std::intptr_t value, HandleKind kind) const
{
    const auto found = m_handles.find(value);
    if (found == m_handles.end() || found->second.kind != kind)
        return nullptr;
    return &found->second;
}

// Noted first, so that a call through a wrong address shows in the record as well. The address has
// to be this function's own entry: another function's entry is refused.
bool VirtualPc::exportIs(ProcAddress fn, int index, const char *name)
{
    note(name);
    if (fn.value != &kExports[index])
        return fail(win32::ERROR_INVALID_PARAMETER);
    return true;
}

bool VirtualPc::GetVersionExA(OsVersionInfoA &info)
{
    note("GetVersionExA");
    // The caller has to fill in the size beforehand, as Windows demands; with a wrong size the
    // other fields are left as they were.
    if (info.dwOSVersionInfoSize != sizeof(OsVersionInfoA))
        return fail(win32::ERROR_INSUFFICIENT_BUFFER);
    const bool nt = m_family == Family::NT;
    info.dwMajorVersion = nt ? 5 : 4;
    info.dwMinorVersion = nt ? 1 : 10;
    info.dwBuildNumber = nt ? 2600 : 2222;
    info.dwPlatformId = nt ? win32::VER_PLATFORM_WIN32_NT : win32::VER_PLATFORM_WIN32_WINDOWS;
    return true;
}

Handle VirtualPc::CreateFileA(const char *fileName, std::uint32_t, std::uint32_t, void *,
                              std::uint32_t, std::uint32_t, Handle)
{
    const std::string name = fileName ? fileName : "";
    note("CreateFileA(" + name + ")");
    if (!driver::isDevicePath(fileName) || !deviceAvailable()) {
        fail(win32::ERROR_FILE_NOT_FOUND);
        // Failure here is kInvalidHandleValue, as with the real call, while the library and
        // service calls below fail with 0.
        return kInvalidHandleValue;
    }
    return newHandle(HandleKind::Device);
}

bool VirtualPc::CloseHandle(Handle value)
{
    note("CloseHandle");
    // Only device handles are closed here; libraries, managers and services have closing calls of
    // their own.
    if (!handle(value, HandleKind::Device))
        return fail(win32::ERROR_INVALID_HANDLE);
    m_handles.erase(value);
    return true;
}

bool VirtualPc::DeviceIoControl(Handle device, std::uint32_t ioControlCode, void *inBuffer,
                                std::uint32_t inBufferSize, void *outBuffer,
                                std::uint32_t outBufferSize, std::uint32_t *bytesReturned, void *)
{
    if (m_recording) // the call made on every tick: no text built when no one reads it
        note("DeviceIoControl(" + hex(ioControlCode) + ", " + std::to_string(inBufferSize / 2) + ")");
    if (!handle(device, HandleKind::Device))
        return fail(win32::ERROR_INVALID_HANDLE);
    // A handle opened before the removal is still a good handle, so the loss of the device gets
    // its own code.
    if (m_deviceRemoved)
        return fail(win32::ERROR_DEVICE_NOT_CONNECTED);
    // 0 means the request is in order. Nothing below checks the code, the buffers or the size
    // again, and whatever is not kReadPorts is carried out as a write.
    if (const std::uint32_t error =
            driver::checkRequest(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize))
        return fail(error);

    auto *in = static_cast<std::uint8_t *>(inBuffer);
    auto *out = static_cast<std::uint8_t *>(outBuffer);
    const std::uint32_t pairs = inBufferSize / 2;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        // Asked before each pair, so the pairs before it have already reached the bus when the
        // request fails, and `bytesReturned` is left as it was.
        if (m_requestFault && i >= m_requestFault->afterPairs)
            return fail(m_requestFault->code);
        // Each pair is a register code and then a value. The code is taken out before `out` is
        // written, so one buffer can serve for both: the code is written back and the value read
        // goes behind it.
        const std::uint8_t code = in[2 * i];
        if (ioControlCode == driver::kReadPorts) {
            out[2 * i] = code;
            out[2 * i + 1] = busRead(driver::registerAddress(code));
        } else {
            busWrite(driver::registerAddress(code), in[2 * i + 1]);
        }
    }
    // A read gives back as many bytes as it was sent, two for each pair; a write gives back none.
    if (bytesReturned)
        *bytesReturned = ioControlCode == driver::kReadPorts ? inBufferSize : 0;
    return true;
}

Module VirtualPc::LoadLibraryA(const char *fileName)
{
    const std::string name = fileName ? fileName : "";
    note("LoadLibraryA(" + name + ")");
    // Case aside, only this exact name loads: a path in front or a missing extension is refused.
    if (m_libraryMissing || lower(name) != "advapi32.dll") {
        fail(win32::ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return newHandle(HandleKind::Library);
}

ProcAddress VirtualPc::GetProcAddress(Module module, const char *procName)
{
    const std::string name = procName ? procName : "";
    note("GetProcAddress(" + name + ")");
    if (handle(module, HandleKind::Library)) {
        for (std::size_t i = 0; i < std::size(kExportNames); ++i) {
            if (name == kExportNames[i])
                return ProcAddress{&kExports[i]};
        }
    }
    // An unknown name in a loaded library and a handle that is no library are told apart by their
    // codes.
    fail(handle(module, HandleKind::Library) ? win32::ERROR_PROC_NOT_FOUND
                                             : win32::ERROR_INVALID_HANDLE);
    return ProcAddress{};
}

bool VirtualPc::FreeLibrary(Module module)
{
    note("FreeLibrary");
    if (!handle(module, HandleKind::Library))
        return fail(win32::ERROR_INVALID_HANDLE);
    m_handles.erase(module);
    return true;
}

std::string VirtualPc::ModuleFileName()
{
    note("GetModuleFileNameA");
    return m_programPath;
}

ScHandle VirtualPc::OpenSCManagerA(ProcAddress fn, const char *, const char *, std::uint32_t)
{
    if (!exportIs(fn, kOpenSCManager, "OpenSCManagerA"))
        return 0;
    if (m_managerRefused) {
        fail(win32::ERROR_ACCESS_DENIED);
        return 0;
    }
    return newHandle(HandleKind::Manager);
}

ScHandle VirtualPc::CreateServiceA(ProcAddress fn, ScHandle manager, const char *serviceName,
                                   const char *displayName, std::uint32_t,
                                   std::uint32_t serviceType, std::uint32_t startType,
                                   std::uint32_t errorControl, const char *binaryPathName,
                                   const char *, std::uint32_t *, const char *, const char *,
                                   const char *)
{
    if (!exportIs(fn, kCreateService, "CreateServiceA"))
        return 0;
    // Adds the service's name to the event that exportIs has just noted, so that one call stays
    // one event. With recording off there may be no last event to add to.
    if (m_recording)
        m_record.back().call += std::string("(") + (serviceName ? serviceName : "") + ")";
    if (!handle(manager, HandleKind::Manager) || !serviceName || !binaryPathName) {
        fail(!serviceName || !binaryPathName ? win32::ERROR_INVALID_PARAMETER
                                             : win32::ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::string key = lower(serviceName);
    // A service marked for deletion holds its name until its last handle closes, and answers with
    // a code of its own.
    if (const auto existing = m_services.find(key); existing != m_services.end()) {
        fail(existing->second.markedForDelete ? win32::ERROR_SERVICE_MARKED_FOR_DELETE
                                              : win32::ERROR_SERVICE_EXISTS);
        return 0;
    }
    // The new service is neither running nor marked for deletion. Whether its file exists is asked
    // only when it is started.
    m_services[key] = Service{displayName ? displayName : "", serviceType, startType,
                              errorControl, binaryPathName, false, false};
    // The handle carries the lower-case key, as liveService and forgetServiceIfDone look it up
    // without lowering it.
    return newHandle(HandleKind::Service, key);
}

ScHandle VirtualPc::OpenServiceA(ProcAddress fn, ScHandle manager, const char *serviceName,
                                 std::uint32_t)
{
    if (!exportIs(fn, kOpenService, "OpenServiceA"))
        return 0;
    if (m_recording)
        m_record.back().call += std::string("(") + (serviceName ? serviceName : "") + ")";
    if (!handle(manager, HandleKind::Manager)) {
        fail(win32::ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::string key = lower(serviceName ? serviceName : "");
    // A service marked for deletion can still be opened. Starting it through the new handle is
    // refused, and the handle keeps the registration in place until it is closed.
    if (!m_services.count(key)) {
        fail(win32::ERROR_SERVICE_DOES_NOT_EXIST);
        return 0;
    }
    return newHandle(HandleKind::Service, key);
}

// The checks that starting and deleting share: the entry, the handle, and that the service is not
// marked for deletion. On null the error code is already set, so the caller only has to return.
Service *VirtualPc::liveService(ProcAddress fn, int index, const char *name, std::intptr_t value)
{
    if (!exportIs(fn, index, name))
        return nullptr;
    const OpenHandle *open = handle(value, HandleKind::Service);
    if (!open) {
        fail(win32::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // forgetServiceIfDone keeps a service as long as a handle names it, so an open handle's name
    // is found here.
    Service &service = m_services.at(open->serviceName);
    if (service.markedForDelete) {
        fail(win32::ERROR_SERVICE_MARKED_FOR_DELETE);
        return nullptr;
    }
    return &service;
}

bool VirtualPc::StartServiceA(ProcAddress fn, ScHandle value, std::uint32_t, const char **)
{
    Service *service = liveService(fn, kStartService, "StartServiceA", value);
    if (!service)
        return false;
    // The order decides which error shows: a running service says so even when starts are refused,
    // and a refusal hides a missing file.
    if (service->running)
        return fail(win32::ERROR_SERVICE_ALREADY_RUNNING);
    if (m_startRefused)
        return fail(win32::ERROR_ACCESS_DENIED);
    if (!fileExists(service->binaryPath))
        return fail(win32::ERROR_FILE_NOT_FOUND);
    service->running = true;
    return true;
}

bool VirtualPc::DeleteService(ProcAddress fn, ScHandle value)
{
    Service *service = liveService(fn, kDeleteService, "DeleteService", value);
    if (!service)
        return false;
    // Only a mark: the registration goes when the last handle to the service closes, and a running
    // service runs on.
    service->markedForDelete = true;
    return true;
}

// Expects the lower-case key. With two handles open on a marked service, closing the first changes
// nothing and closing the second removes it.
void VirtualPc::forgetServiceIfDone(const std::string &name)
{
    const auto found = m_services.find(name);
    if (found == m_services.end() || !found->second.markedForDelete)
        return;
    const bool stillOpen = std::any_of(m_handles.begin(), m_handles.end(), [&](const auto &h) {
        return h.second.kind == HandleKind::Service && h.second.serviceName == name;
    });
    if (stillOpen)
        return;
    // A loaded driver stays in memory, and its device with it, until the
    // machine restarts; only the registration goes.
    if (found->second.running && fileExists(found->second.binaryPath))
        m_driverInstalled = true;
    m_services.erase(found);
}

bool VirtualPc::CloseServiceHandle(ProcAddress fn, ScHandle value)
{
    if (!exportIs(fn, kCloseServiceHandle, "CloseServiceHandle"))
        return false;
    // Looked up directly and not through the handle method, because two kinds are accepted here
    // and erase can use the iterator.
    const auto found = m_handles.find(value);
    if (found == m_handles.end() ||
        (found->second.kind != HandleKind::Manager && found->second.kind != HandleKind::Service))
        return fail(win32::ERROR_INVALID_HANDLE);
    // Copied because the erase destroys the entry. The erase in turn has to come before the check,
    // which would otherwise count this handle as still open and keep the service.
    const std::string name = found->second.serviceName;
    m_handles.erase(found);
    forgetServiceIfDone(name);
    return true;
}

// The direct way to the ports: no handle, driver or Windows family is asked for, and the record
// shows a register access and no call.
std::uint8_t VirtualPc::PortIn(std::uint16_t address) { return busRead(address); }

void VirtualPc::PortOut(std::uint16_t address, std::uint8_t value) { busWrite(address, value); }

// Each adapter covers eight addresses: a base of 0x378 takes 0x378 to 0x37F as offsets 0 to 7. An
// address that none covers reads as 0xFF.
std::uint8_t VirtualPc::busRead(std::uint16_t address)
{
    std::uint8_t value = 0xFF;
    for (const Adapter &candidate : m_adapters) {
        if (address >= candidate.base() && address < candidate.base() + 8)
            value = candidate.read(address - candidate.base());
    }
    noteAccess(RegisterAccess{false, address, value});
    return value;
}

// The access is recorded even when no adapter covers the address and the value goes nowhere.
void VirtualPc::busWrite(std::uint16_t address, std::uint8_t value)
{
    for (Adapter &candidate : m_adapters) {
        if (address >= candidate.base() && address < candidate.base() + 8)
            candidate.write(address - candidate.base(), value);
    }
    noteAccess(RegisterAccess{true, address, value});
}

std::intptr_t VirtualPc::ShellExecuteA(WindowHandle, const char *, const char *file,
                                       const char *, const char *, std::int32_t)
{
    note(std::string("ShellExecuteA(") + (file ? file : "") + ")");
    if (m_noAssociation)
        return openFromCurrentDirectory(file, [](const std::string &) { return false; });
    return openFromCurrentDirectory(file, m_opener ? m_opener : [](const std::string &) {
        return true;
    });
}

} // namespace pinlamp::virtualpc
