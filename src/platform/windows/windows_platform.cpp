/*
 * Carries out the platform interface with the real Windows calls, converting between its
 * fixed-width types and the Windows ones. Most methods pass straight through and leave the error
 * for GetLastError. The service functions are different: the caller passes in each one's address,
 * as obtained through LoadLibraryA and GetProcAddress, and a null address fails before it can be
 * called. PortIn and PortOut use the processor's port instructions directly.
 */
#include "platform/windows/windows_platform.h"

#include <windows.h>
#include <shellapi.h>
#include <winioctl.h>

#include <vector>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace pinlamp::windowshost {

// GetVersionExA casts a pointer from one structure to the other, so a difference in size would let
// Windows write past the end or leave fields unfilled.
static_assert(sizeof(OSVERSIONINFOA) == sizeof(OsVersionInfoA));
// Checks the portable ctlCode against the Windows macro for two function codes, so that a mistake
// in its bit layout stops the build.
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

// The cast is unchecked: `Proc` must match the function's real signature and calling convention,
// or the call passes its arguments wrongly. Callers test the address with missing() first.
template <typename Proc> Proc procedure(ProcAddress fn)
{
    return reinterpret_cast<Proc>(fn.value);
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

bool WindowsPlatform::GetVersionExA(OsVersionInfoA &info)
{
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    // Windows requires the caller to fill in the structure's size member beforehand; the structure
    // is passed on as it is.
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
    // Failure comes back as INVALID_HANDLE_VALUE, which is -1 as an integer, so testing the result
    // against 0 does not detect it.
    return fromHandle(::CreateFileA(fileName, desiredAccess, shareMode,
                                    static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes),
                                    creationDisposition, flagsAndAttributes,
                                    templateFile ? toHandle(templateFile) : nullptr));
}

bool WindowsPlatform::CloseHandle(Handle handle) { return ::CloseHandle(toHandle(handle)) != FALSE; }

bool WindowsPlatform::DeviceIoControl(Handle device, std::uint32_t ioControlCode, void *inBuffer,
                                      std::uint32_t inBufferSize, void *outBuffer,
                                      std::uint32_t outBufferSize, std::uint32_t *bytesReturned,
                                      void *overlapped)
{
    // Windows needs somewhere to put the count when no overlapped structure is given, so a local
    // always receives it and the caller's pointer may be null.
    DWORD returned = 0;
    const BOOL done = ::DeviceIoControl(toHandle(device), ioControlCode, inBuffer, inBufferSize,
                                        outBuffer, outBufferSize, &returned,
                                        static_cast<LPOVERLAPPED>(overlapped));
    // The count is copied whether or not the call succeeded.
    if (bytesReturned)
        *bytesReturned = returned;
    return done != FALSE;
}

Module WindowsPlatform::LoadLibraryA(const char *fileName)
{
    // A library that cannot be loaded gives 0.
    return fromHandle(::LoadLibraryA(fileName));
}

ProcAddress WindowsPlatform::GetProcAddress(Module module, const char *procName)
{
    // A name the module does not export gives a null address, which the service methods below turn
    // into ERROR_PROC_NOT_FOUND.
    return ProcAddress{reinterpret_cast<void *>(
        ::GetProcAddress(reinterpret_cast<HMODULE>(module), procName))};
}

bool WindowsPlatform::FreeLibrary(Module module)
{
    return ::FreeLibrary(reinterpret_cast<HMODULE>(module)) != FALSE;
}

// Gives the path of the running program, or an empty string when Windows cannot supply it.
std::string WindowsPlatform::ModuleFileName()
{
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        // A path that does not fit is cut off and the returned length equals the buffer size, so
        // only a shorter length proves the path complete. Otherwise the buffer doubles, from 260
        // to 520 and so on, and the call is repeated.
        if (length < path.size())
            return std::string(path.data(), length);
        path.resize(path.size() * 2);
    }
}

ScHandle WindowsPlatform::OpenSCManagerA(ProcAddress fn, const char *machineName,
                                         const char *databaseName, std::uint32_t desiredAccess)
{
    // The 0 returned here looks like a failed call, and missing() has set the last error, so the
    // caller needs no separate case for it.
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
    // `tagId` is passed as a pointer to DWORD, so Windows writes through it directly and both
    // types must have the same size.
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
    // `numArgs` must match the number of strings in `args`; neither is checked here.
    return procedure<StartServiceAProc>(fn)(toScHandle(service), numArgs, args) != FALSE;
}

bool WindowsPlatform::DeleteService(ProcAddress fn, ScHandle service)
{
    if (missing(fn))
        return false;
    // Windows only marks the service for deletion. It disappears once it has stopped and its open
    // handles are closed, so the caller still has to close this one.
    return procedure<DeleteServiceProc>(fn)(toScHandle(service)) != FALSE;
}

bool WindowsPlatform::CloseServiceHandle(ProcAddress fn, ScHandle handle)
{
    if (missing(fn))
        return false;
    // Service handles have their own close function; CloseHandle does not work on them.
    return procedure<CloseServiceHandleProc>(fn)(toScHandle(handle)) != FALSE;
}

// The processor allows this instruction only to code with I/O privilege or a port permission. In
// an ordinary process it raises an exception instead of returning an error.
std::uint8_t WindowsPlatform::PortIn(std::uint16_t address)
{
#if defined(_MSC_VER)
    return __inbyte(address);
#else
    std::uint8_t value;
    // The byte arrives in AL. "Nd" lets the address be a constant up to 255 or sit in DX, and
    // volatile keeps the compiler from dropping or merging reads, each of which can return
    // something new.
    __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(address));
    return value;
#endif
}

void WindowsPlatform::PortOut(std::uint16_t address, std::uint8_t value)
{
#if defined(_MSC_VER)
    __outbyte(address, value);
#else
    // There is no output operand, and the write needs the same I/O privilege as PortIn.
    __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(address));
#endif
}

std::intptr_t WindowsPlatform::ShellExecuteA(WindowHandle owner, const char *operation,
                                             const char *file, const char *parameters,
                                             const char *directory, std::int32_t showCommand)
{
    // The result is a status number in the shape of a handle: above 32 means success, and lower
    // values are error codes. It therefore must not be closed or tested against 0 alone.
    return reinterpret_cast<std::intptr_t>(::ShellExecuteA(reinterpret_cast<HWND>(owner), operation,
                                                           file, parameters, directory, showCommand));
}

} // namespace pinlamp::windowshost
