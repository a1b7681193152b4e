/*
 * Forwards the platform calls to Win32 and finds another way to the port when the driver's device
 * cannot be opened. CreateFileA sends a device path to openDevice, which hands back a real handle
 * or kLibraryDevice; DeviceIoControl and CloseHandle tell the two apart by that value alone.
 * Library requests run through libraryTransfer, while ports from openLibraryPort use the same
 * m_library directly. m_deviceMissed links one failed device open to the next, so the order of
 * opens decides when the library is tried. The last-error code is part of the answer, because the
 * connection above reads it after opens and transfers.
 */
#include "homes/windows/windows_platform.h"

#include "win32api/driver_protocol.h"

#include <windows.h>
#include <shellapi.h>
#include <winioctl.h>

#include <vector>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace pinlamp::windowshost {

// GetVersionExA casts one structure to the other, so Windows could write past the end if the sizes
// differed.
static_assert(sizeof(OSVERSIONINFOA) == sizeof(OsVersionInfoA));
// A request built by ctlCode must carry the code that the Windows macro gives. With device type
// 0x22, function 0x14 makes (0x22 << 16) | (0x14 << 2) = 0x220050, and 0x18 makes 0x220060.
static_assert(win32::ctlCode(FILE_DEVICE_UNKNOWN, 0x14, METHOD_BUFFERED, FILE_ANY_ACCESS) ==
              CTL_CODE(FILE_DEVICE_UNKNOWN, 0x14, METHOD_BUFFERED, FILE_ANY_ACCESS));
static_assert(win32::ctlCode(FILE_DEVICE_UNKNOWN, 0x18, METHOD_BUFFERED, FILE_ANY_ACCESS) ==
              CTL_CODE(FILE_DEVICE_UNKNOWN, 0x18, METHOD_BUFFERED, FILE_ANY_ACCESS));

namespace {

HANDLE toHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t fromHandle(const void *value) { return reinterpret_cast<std::intptr_t>(value); }
SC_HANDLE toScHandle(ScHandle value) { return reinterpret_cast<SC_HANDLE>(value); }

// The service functions with their Windows signatures and calling convention.
using OpenSCManagerAProc = SC_HANDLE(WINAPI *)(LPCSTR, LPCSTR, DWORD);
using CreateServiceAProc = SC_HANDLE(WINAPI *)(SC_HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD,
                                               DWORD, LPCSTR, LPCSTR, LPDWORD, LPCSTR, LPCSTR,
                                               LPCSTR);
using OpenServiceAProc = SC_HANDLE(WINAPI *)(SC_HANDLE, LPCSTR, DWORD);
using StartServiceAProc = BOOL(WINAPI *)(SC_HANDLE, DWORD, LPCSTR *);
using DeleteServiceProc = BOOL(WINAPI *)(SC_HANDLE);
using CloseServiceHandleProc = BOOL(WINAPI *)(SC_HANDLE);

// Proc must repeat the exported function's exact signature and WINAPI. Nothing checks the cast,
// and in a 32-bit program a wrong calling convention leaves the stack unbalanced.
template <typename Proc> Proc procedure(ProcAddress fn)
{
    return reinterpret_cast<Proc>(fn.value);
}

// The handle that the library's way to the port gives for the driver's
// device: odd, so no real handle has it.
const Handle kLibraryDevice = 0x4C505431;

std::wstring programFolder()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer size means the path was cut short, so only a smaller one is
        // accepted. Otherwise the buffer doubles, from 260 to 520 to 1040 characters, and the call
        // is made again.
        if (length < path.size()) {
            std::wstring program(path.data(), length);
            const auto separator = program.find_last_of(L"\\/");
            return separator == std::wstring::npos ? std::wstring()
                                                   : program.substr(0, separator + 1);
        }
        path.resize(path.size() * 2);
    }
}

// A missing function address is reported rather than called.
bool missing(ProcAddress fn)
{
    if (fn)
        return false;
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return true;
}

} // namespace

WindowsPlatform::WindowsPlatform() = default;
WindowsPlatform::~WindowsPlatform() = default;

// Asks Windows once and keeps the answer: platform identifier 2 is the NT family, 1 the 9x family.
// A failed query is kept as -1, which counts as not NT and is not asked again.
bool WindowsPlatform::isNt()
{
    if (m_family == 0) {
        OsVersionInfoA version;
        version.dwOSVersionInfoSize = sizeof version;
        m_family = GetVersionExA(version) ? static_cast<int>(version.dwPlatformId) : -1;
    }
    return m_family == static_cast<int>(VER_PLATFORM_WIN32_NT);
}

// Follows the last successful open, whether of the device or of a library port. A close or a
// failed open leaves m_route as it was.
std::string WindowsPlatform::portRoute() const
{
    switch (m_route) {
    case Route::Driver:
        return std::string("the port driver's device (") + driver::kDriverFileName + ")";
    case Route::Library: return "the port-I/O library " + m_library.path();
    case Route::None: break;
    }
    return {};
}

namespace {

// A port at any base through the port-I/O library: each register with the
// library's Inp32 and Out32.
class LibraryPort : public ports::Port {
public:
    LibraryPort(const PortLibrary &library, ports::PortId id)
        : Port(std::move(id), {}), m_library(library)
    {
    }
    bool read(ports::Register reg, std::uint8_t &value) override
    {
        value = m_library.in(address(reg));
        return true;
    }
    bool write(ports::Register reg, std::uint8_t value) override
    {
        // The status register is an input on a parallel port, so a write to it is dropped and
        // still counts as done.
        if (reg != ports::Register::Status)
            m_library.out(address(reg), value);
        return true;
    }
    // The library reaches every address; whether an ECR answers there is
    // the port's to say.
    bool hasEcr() const override { return true; }

private:
    std::uint16_t address(ports::Register reg) const
    {
        return static_cast<std::uint16_t>(id().base() + static_cast<std::uint16_t>(reg));
    }

    // Refers into the WindowsPlatform that made the port, so the platform must outlive it.
    const PortLibrary &m_library;
};

} // namespace

// On failure the port is null, the failure carries ERROR_MOD_NOT_FOUND whatever the library's
// state, and m_route keeps its value.
ports::Opened WindowsPlatform::openLibraryPort(const ports::PortId &id)
{
    if (!m_library.open(programFolder())) {
        // A library that is not there has an empty problem(), so this case builds its own words
        // with the path where the file was looked for.
        const std::string why =
            m_library.state() == PortLibrary::State::NotFound
                ? std::string("another base needs the signed port-I/O library's ") +
                      PortLibrary::fileName() + " at " + m_library.path()
                : libraryProblem();
        return {nullptr,
                {"error", static_cast<int>(ERROR_MOD_NOT_FOUND), "the module was not found",
                 "no way to " + id.describe() + ": the port driver reaches " +
                     ports::standardBases() + " only; " + why}};
    }
    m_route = Route::Library;
    return {std::make_unique<LibraryPort>(m_library, id), {}};
}

std::string WindowsPlatform::libraryProblem() const
{
    if (m_library.state() == PortLibrary::State::NotFound)
        return std::string("put the signed port-I/O library's ") + PortLibrary::fileName() +
               " at " + m_library.path();
    return m_library.problem();
}

bool WindowsPlatform::GetVersionExA(OsVersionInfoA &info)
{
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    // The caller must set dwOSVersionInfoSize first, as Windows refuses sizes it does not know.
    // The leading :: matters here and in the calls below: without it the member would call itself.
    return ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&info)) != FALSE;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

void WindowsPlatform::SetLastError(std::uint32_t code) { ::SetLastError(code); }

std::uint32_t WindowsPlatform::GetLastError() { return ::GetLastError(); }

Handle WindowsPlatform::CreateFileA(const char *fileName, std::uint32_t desiredAccess,
                                    std::uint32_t shareMode, void *securityAttributes,
                                    std::uint32_t creationDisposition,
                                    std::uint32_t flagsAndAttributes, Handle templateFile)
{
    if (driver::isDevicePath(fileName))
        return openDevice(fileName, desiredAccess, shareMode, securityAttributes,
                          creationDisposition, flagsAndAttributes, templateFile);
    return fromHandle(::CreateFileA(fileName, desiredAccess, shareMode,
                                    static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes),
                                    creationDisposition, flagsAndAttributes,
                                    templateFile ? toHandle(templateFile) : nullptr));
}

// The driver's way first, as the connection takes it. Only the open that
// follows a miss (the one after the service work on the NT family) turns to
// the library, so the driver file beside the program keeps its chance.
Handle WindowsPlatform::openDevice(const char *fileName, std::uint32_t desiredAccess,
                                   std::uint32_t shareMode, void *securityAttributes,
                                   std::uint32_t creationDisposition,
                                   std::uint32_t flagsAndAttributes, Handle templateFile)
{
    const Handle device = fromHandle(::CreateFileA(
        fileName, desiredAccess, shareMode, static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes),
        creationDisposition, flagsAndAttributes, templateFile ? toHandle(templateFile) : nullptr));
    if (device != kInvalidHandleValue) {
        // A success ends the count of misses, so a later failure is again a first one and does not
        // turn to the library.
        m_deviceMissed = false;
        m_driverDevices.insert(device);
        m_route = Route::Driver;
        return device;
    }
    // The first miss only sets the flag and leaves the last-error code of CreateFileA for the
    // caller. On the NT family the next miss goes on to the library; elsewhere each miss ends
    // here.
    if (!m_deviceMissed || !isNt()) {
        m_deviceMissed = true;
        return device;
    }
    m_deviceMissed = false;
    // Read before the library is opened, since loading a library can change the last-error code.
    const DWORD driverError = ::GetLastError();
    if (m_library.open(programFolder())) {
        // TLptPortConnection stores the last-error code right after its open, so the code of the
        // miss that led here must be wiped.
        m_route = Route::Library;
        ::SetLastError(ERROR_SUCCESS);
        return kLibraryDevice;
    }
    // The code the user can act on is the driver path's.
    ::SetLastError(driverError);
    return kInvalidHandleValue;
}

bool WindowsPlatform::CloseHandle(Handle handle)
{
    // No Windows object stands behind this value, so it must not reach ::CloseHandle. The library
    // stays open, as ports from openLibraryPort may still use it.
    if (handle == kLibraryDevice)
        return true;
    m_driverDevices.erase(handle);
    return ::CloseHandle(toHandle(handle)) != FALSE;
}

// Answers a driver request with the library. The buffers hold two-byte pairs, a register code and
// then its value: a read fills the value, a write echoes it, and the codes come back unchanged.
bool WindowsPlatform::libraryTransfer(std::uint32_t ioControlCode, void *inBuffer,
                                      std::uint32_t inBufferSize, void *outBuffer,
                                      std::uint32_t outBufferSize, std::uint32_t *bytesReturned)
{
    if (bytesReturned)
        *bytesReturned = 0;
    // The loop below indexes both buffers by inBufferSize with no test of its own, so this check
    // has to come first.
    if (const std::uint32_t refusal = driver::checkRequest(ioControlCode, inBuffer, inBufferSize,
                                                           outBuffer, outBufferSize)) {
        ::SetLastError(refusal);
        return false;
    }
    const auto *in = static_cast<const std::uint8_t *>(inBuffer);
    auto *out = static_cast<std::uint8_t *>(outBuffer);
    for (std::uint32_t i = 0; i < inBufferSize; i += 2) {
        // The caller may pass one buffer for both directions, as TLptPortConnection does. The
        // input bytes of a pair are therefore read before the output bytes in the same place are
        // written.
        const driver::RegisterName name = driver::decode(in[i]);
        const auto address = static_cast<std::uint16_t>(name.base + name.offset);
        const std::uint8_t code = in[i];
        if (ioControlCode == driver::kReadPorts) {
            out[i + 1] = m_library.in(address);
        } else {
            m_library.out(address, in[i + 1]);
            out[i + 1] = in[i + 1];
        }
        out[i] = code;
    }
    if (bytesReturned)
        *bytesReturned = inBufferSize;
    ::SetLastError(ERROR_SUCCESS);
    return true;
}

bool WindowsPlatform::DeviceIoControl(Handle device, std::uint32_t ioControlCode, void *inBuffer,
                                      std::uint32_t inBufferSize, void *outBuffer,
                                      std::uint32_t outBufferSize, std::uint32_t *bytesReturned,
                                      void *overlapped)
{
    if (device == kLibraryDevice)
        return libraryTransfer(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                               bytesReturned);
    // Windows demands a place for the byte count when there is no overlapped structure, so a local
    // takes it even if the caller passed null.
    DWORD returned = 0;
    const BOOL done = ::DeviceIoControl(toHandle(device), ioControlCode, inBuffer, inBufferSize,
                                        outBuffer, outBufferSize, &returned,
                                        static_cast<LPOVERLAPPED>(overlapped));
    if (bytesReturned)
        *bytesReturned = returned;
    return done != FALSE;
}

Module WindowsPlatform::LoadLibraryA(const char *fileName)
{
    return fromHandle(::LoadLibraryA(fileName));
}

ProcAddress WindowsPlatform::GetProcAddress(Module module, const char *procName)
{
    return ProcAddress{reinterpret_cast<void *>(
        ::GetProcAddress(reinterpret_cast<HMODULE>(module), procName))};
}

bool WindowsPlatform::FreeLibrary(Module module)
{
    return ::FreeLibrary(reinterpret_cast<HMODULE>(module)) != FALSE;
}

// Unlike programFolder this gives the whole path, as ANSI text for the ANSI service calls. A path
// that fills the buffer was cut, so a larger one is tried; failure gives an empty string.
std::string WindowsPlatform::ModuleFileName()
{
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return std::string(path.data(), length);
        path.resize(path.size() * 2);
    }
}

ScHandle WindowsPlatform::OpenSCManagerA(ProcAddress fn, const char *machineName,
                                         const char *databaseName, std::uint32_t desiredAccess)
{
    // 0 is also what Windows returns on a refusal, so callers test one value for both; the
    // last-error code tells them apart.
    if (missing(fn))
        return 0;
    return fromHandle(procedure<OpenSCManagerAProc>(fn)(machineName, databaseName, desiredAccess));
}

ScHandle WindowsPlatform::CreateServiceA(ProcAddress fn, ScHandle manager, const char *serviceName,
                                         const char *displayName, std::uint32_t desiredAccess,
                                         std::uint32_t serviceType, std::uint32_t startType,
                                         std::uint32_t errorControl, const char *binaryPathName,
                                         const char *loadOrderGroup, std::uint32_t *tagId,
                                         const char *dependencies, const char *serviceStartName,
                                         const char *password)
{
    if (missing(fn))
        return 0;
    static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
    return fromHandle(procedure<CreateServiceAProc>(fn)(
        toScHandle(manager), serviceName, displayName, desiredAccess, serviceType, startType,
        errorControl, binaryPathName, loadOrderGroup, reinterpret_cast<LPDWORD>(tagId),
        dependencies, serviceStartName, password));
}

ScHandle WindowsPlatform::OpenServiceA(ProcAddress fn, ScHandle manager, const char *serviceName,
                                       std::uint32_t desiredAccess)
{
    if (missing(fn))
        return 0;
    return fromHandle(procedure<OpenServiceAProc>(fn)(toScHandle(manager), serviceName, desiredAccess));
}

bool WindowsPlatform::StartServiceA(ProcAddress fn, ScHandle service, std::uint32_t numArgs,
                                    const char **args)
{
    if (missing(fn))
        return false;
    return procedure<StartServiceAProc>(fn)(toScHandle(service), numArgs, args) != FALSE;
}

bool WindowsPlatform::DeleteService(ProcAddress fn, ScHandle service)
{
    if (missing(fn))
        return false;
    return procedure<DeleteServiceProc>(fn)(toScHandle(service)) != FALSE;
}

bool WindowsPlatform::CloseServiceHandle(ProcAddress fn, ScHandle handle)
{
    if (missing(fn))
        return false;
    return procedure<CloseServiceHandleProc>(fn)(toScHandle(handle)) != FALSE;
}

std::uint8_t WindowsPlatform::PortIn(std::uint16_t address)
{
#if defined(_MSC_VER)
    return __inbyte(address);
#else
    std::uint8_t value;
    // The port goes in DX, or as a constant when it fits in 8 bits, and the byte comes back in AL.
    // volatile keeps the compiler from dropping or merging reads, as a device may answer
    // differently each time.
    __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(address));
    return value;
#endif
}

void WindowsPlatform::PortOut(std::uint16_t address, std::uint8_t value)
{
#if defined(_MSC_VER)
    __outbyte(address, value);
#else
    // AT&T order puts the value first and the port second, the reverse of __outbyte.
    __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(address));
#endif
}

std::intptr_t WindowsPlatform::ShellExecuteA(WindowHandle owner, const char *operation,
                                             const char *file, const char *parameters,
                                             const char *directory, std::int32_t showCommand)
{
    // Windows returns a number in the form of a handle: a value above 32 means success, and lower
    // ones are error codes.
    return reinterpret_cast<std::intptr_t>(::ShellExecuteA(reinterpret_cast<HWND>(owner), operation,
                                                           file, parameters, directory, showCommand));
}

} // namespace pinlamp::windowshost
