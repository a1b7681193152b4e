/*
 * Answers Win32-style device calls with parallel ports opened through the kernel. CreateFileA
 * opens the ports and files them under a new handle, DeviceIoControl looks that handle up and
 * carries out its register requests pair by pair, and CloseHandle drops the entry together with
 * its port objects. Failing device, library and service calls leave their code in m_lastError,
 * where GetLastError finds it.
 */
#include "platform/linux/linux_platform.h"

#include "platform/document_opener.h"
#include "platform/driver_protocol.h"

#include <algorithm>
#include <cerrno> // program_invocation_short_name
#include <cstdio>
#include <filesystem>

namespace pinlamp::linuxhost {

namespace {

// Under the name the program was started by: pinlamp or pinlamp-cli.
void toStandardError(const std::string &line)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

} // namespace

LinuxPlatform::LinuxPlatform() : LinuxPlatform(systemKernel(), ParportPaths{}, toStandardError) {}

LinuxPlatform::LinuxPlatform(Kernel &kernel, ParportPaths paths, Diagnostics diagnostics)
    : m_kernel(kernel), m_paths(std::move(paths)), m_diagnostics(std::move(diagnostics))
{
}

LinuxPlatform::~LinuxPlatform() = default;

// Returns false so that a bool call can record its code and return in one statement; calls that
// return a handle ignore the result and give their own invalid value.
bool LinuxPlatform::fail(std::uint32_t code)
{
    m_lastError = code;
    return false;
}

bool LinuxPlatform::GetVersionExA(OsVersionInfoA &info)
{
    // The caller must fill in the structure's size before the call; on success only the platform
    // id is written.
    if (info.dwOSVersionInfoSize != sizeof(OsVersionInfoA))
        return fail(win32::ERROR_INSUFFICIENT_BUFFER);
    // Like NT, Linux keeps port instructions from user programs: the
    // driver device is the only way.
    info.dwPlatformId = win32::VER_PLATFORM_WIN32_NT;
    return true;
}

Handle LinuxPlatform::CreateFileA(const char *fileName, std::uint32_t, std::uint32_t, void *,
                                  std::uint32_t, std::uint32_t, Handle)
{
    if (!driver::isDevicePath(fileName)) {
        fail(win32::ERROR_FILE_NOT_FOUND);
        return kInvalidHandleValue;
    }
    // The port map and the single-port choice are read at this moment, so changing them later does
    // not affect handles already open.
    OpenedPorts opened = openPorts(m_kernel, m_paths, m_portMap, m_onlyPort);
    // The connection opens the device twice when the first open fails:
    // the user hears of each problem once.
    if (opened.problems != m_lastProblems && m_diagnostics) {
        for (const std::string &line : opened.problems)
            m_diagnostics(line);
    }
    // Stored even when empty, so a problem that clears and then comes back is reported again.
    m_lastProblems = opened.problems;
    // One usable port is enough for a handle. A request for a base that was not opened fails
    // later, in DeviceIoControl, with ERROR_DEV_NOT_EXIST.
    if (opened.ports.empty()) {
        fail(opened.error);
        return kInvalidHandleValue;
    }
    // Handles count up and are not handed out again after closing, so a stale handle does not
    // reach a newer device.
    const Handle handle = m_nextHandle++;
    m_devices[handle] = std::move(opened.ports);
    return handle;
}

bool LinuxPlatform::CloseHandle(Handle handle)
{
    // Erasing the entry destroys the ports it owns; closing the same handle twice finds nothing
    // the second time and fails.
    if (m_devices.erase(handle) == 0)
        return fail(win32::ERROR_INVALID_HANDLE);
    return true;
}

bool LinuxPlatform::DeviceIoControl(Handle device, std::uint32_t ioControlCode, void *inBuffer,
                                    std::uint32_t inBufferSize, void *outBuffer,
                                    std::uint32_t outBufferSize, std::uint32_t *bytesReturned,
                                    void *)
{
    const auto found = m_devices.find(device);
    if (found == m_devices.end())
        return fail(win32::ERROR_INVALID_HANDLE);
    if (const std::uint32_t error =
            driver::checkRequest(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize))
        return fail(error);

    const auto *in = static_cast<const std::uint8_t *>(inBuffer);
    auto *out = static_cast<std::uint8_t *>(outBuffer);
    const bool reading = ioControlCode == driver::kReadPorts;
    // Requests are two-byte pairs, code then value: a six-byte buffer gives i = 0, 1 and 2, the
    // last pair at bytes 4 and 5. Pairs run in order and the first failure ends the call, leaving
    // earlier writes done and bytesReturned untouched.
    for (std::uint32_t i = 0; i < inBufferSize / 2; ++i) {
        const std::uint8_t code = in[2 * i];
        const driver::RegisterName name = driver::decode(code);
        const auto port = std::find_if(found->second.begin(), found->second.end(),
                                       [&](const auto &p) { return p->base() == name.base; });
        if (port == found->second.end())
            return fail(win32::ERROR_DEV_NOT_EXIST);
        std::uint32_t error = 0;
        if (reading) {
            std::uint8_t value = 0;
            error = (*port)->read(name.offset, value);
            if (!error) {
                // The code is echoed to keep the reply in the request's layout. Both buffers may
                // be the same memory, since a pair is overwritten only after it has been read.
                out[2 * i] = code;
                out[2 * i + 1] = value;
            }
        } else {
            error = (*port)->write(name.offset, in[2 * i + 1]);
        }
        // Handled before the error check, so that the notice reaches the user even when this
        // access failed.
        if ((*port)->hasNotice()) [[unlikely]] {
            const std::string notice = (*port)->takeNotice();
            if (m_diagnostics)
                m_diagnostics(notice);
        }
        if (error)
            return fail(error);
    }
    if (bytesReturned)
        *bytesReturned = reading ? inBufferSize : 0;
    return true;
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
    // With an error_code the call does not throw; if the link cannot be read, the result is an
    // empty string.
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
    // Only the file name is used; the operation, parameters, directory and show command have no
    // effect here.
    return openFromCurrentDirectory(file, m_opener);
}

} // namespace pinlamp::linuxhost
