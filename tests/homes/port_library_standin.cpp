// A stand-in for the signed port-I/O library, built for the tests in both
// widths: its three exports over a simulated port. Every register keeps what
// was written to it, and a line for each access goes to the file that
// PINLAMP_STANDIN_LOG names. PINLAMP_STANDIN_DRIVER=closed makes
// IsInpOutDriverOpen() say no; built with PINLAMP_STANDIN_WITHOUT_OUT32 it
// lacks an export.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

unsigned char registers[0x10000];

void note(const char *what, unsigned short port, unsigned value)
{
    const char *log = std::getenv("PINLAMP_STANDIN_LOG");
    if (!log || !*log)
        return;
    if (std::FILE *file = std::fopen(log, "ab")) {
        std::fprintf(file, "%s 0x%04X 0x%02X\n", what, port, value & 0xFFu);
        std::fclose(file);
    }
}

} // namespace

extern "C" {

// Says where it was loaded from, so that a test sees which copy a program took.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(instance, path, MAX_PATH);
        if (const char *log = std::getenv("PINLAMP_STANDIN_LOG"); log && *log) {
            if (std::FILE *file = std::fopen(log, "ab")) {
                std::fprintf(file, "loaded %s\n", path);
                std::fclose(file);
            }
        }
    }
    return TRUE;
}

__declspec(dllexport) short WINAPI Inp32(short port)
{
    const auto address = static_cast<unsigned short>(port);
    note("in", address, registers[address]);
    return registers[address];
}

#ifndef PINLAMP_STANDIN_WITHOUT_OUT32
__declspec(dllexport) void WINAPI Out32(short port, short value)
{
    const auto address = static_cast<unsigned short>(port);
    registers[address] = static_cast<unsigned char>(value & 0xFF);
    note("out", address, registers[address]);
}
#endif

__declspec(dllexport) BOOL WINAPI IsInpOutDriverOpen()
{
    const char *driver = std::getenv("PINLAMP_STANDIN_DRIVER");
    return driver && std::strcmp(driver, "closed") == 0 ? FALSE : TRUE;
}

} // extern "C"
