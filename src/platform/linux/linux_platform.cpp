#include "platform/linux/linux_platform.h"

#include "platform/document_opener.h"

#include <filesystem>
#include <unistd.h>

namespace pinlamp::linuxhost {

LinuxPlatform::LinuxPlatform() = default;
LinuxPlatform::~LinuxPlatform() = default;

bool LinuxPlatform::fail(std::uint32_t code)
{
    m_lastError = code;
    return false;
}

bool LinuxPlatform::GetVersionExA(OsVersionInfoA &info)
{
    if (info.dwOSVersionInfoSize != sizeof(OsVersionInfoA))
        return fail(win32::ERROR_INSUFFICIENT_BUFFER);
    // Like NT, Linux keeps port instructions from user programs: the
    // driver device is the only way.
    info.dwPlatformId = win32::VER_PLATFORM_WIN32_NT;
    return true;
}

Handle LinuxPlatform::CreateFileA(const char *, std::uint32_t, std::uint32_t, void *,
                                  std::uint32_t, std::uint32_t, Handle)
{
    fail(win32::ERROR_FILE_NOT_FOUND);
    return kInvalidHandleValue;
}

bool LinuxPlatform::CloseHandle(Handle) { return fail(win32::ERROR_INVALID_HANDLE); }

bool LinuxPlatform::DeviceIoControl(Handle, std::uint32_t, void *, std::uint32_t, void *,
                                    std::uint32_t, std::uint32_t *, void *)
{
    return fail(win32::ERROR_INVALID_HANDLE);
}

Module LinuxPlatform::LoadLibraryA(const char *)
{
    fail(win32::ERROR_MOD_NOT_FOUND);
    return 0;
}

ProcAddress LinuxPlatform::GetProcAddress(Module, const char *)
{
    fail(win32::ERROR_INVALID_HANDLE);
    return {};
}

bool LinuxPlatform::FreeLibrary(Module) { return fail(win32::ERROR_INVALID_HANDLE); }

std::string LinuxPlatform::ModuleFileName()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

ScHandle LinuxPlatform::OpenSCManagerA(ProcAddress, const char *, const char *, std::uint32_t)
{
    fail(win32::ERROR_NOT_SUPPORTED);
    return 0;
}

ScHandle LinuxPlatform::CreateServiceA(ProcAddress, ScHandle, const char *, const char *,
                                       std::uint32_t, std::uint32_t, std::uint32_t,
                                       std::uint32_t, const char *, const char *, std::uint32_t *,
                                       const char *, const char *, const char *)
{
    fail(win32::ERROR_NOT_SUPPORTED);
    return 0;
}

ScHandle LinuxPlatform::OpenServiceA(ProcAddress, ScHandle, const char *, std::uint32_t)
{
    fail(win32::ERROR_NOT_SUPPORTED);
    return 0;
}

bool LinuxPlatform::StartServiceA(ProcAddress, ScHandle, std::uint32_t, const char **)
{
    return fail(win32::ERROR_NOT_SUPPORTED);
}

bool LinuxPlatform::DeleteService(ProcAddress, ScHandle) { return fail(win32::ERROR_NOT_SUPPORTED); }

bool LinuxPlatform::CloseServiceHandle(ProcAddress, ScHandle)
{
    return fail(win32::ERROR_NOT_SUPPORTED);
}

// Never reached: the connection takes the direct path only on 9x.
std::uint8_t LinuxPlatform::PortIn(std::uint16_t) { return 0xFF; }
void LinuxPlatform::PortOut(std::uint16_t, std::uint8_t) {}

std::intptr_t LinuxPlatform::ShellExecuteA(WindowHandle, const char *, const char *file,
                                           const char *, const char *, std::int32_t)
{
    return openFromCurrentDirectory(file, m_opener);
}

} // namespace pinlamp::linuxhost
