#pragma once

#include <cstdint>
#include <string>

namespace pinlamp::windowshost {

// The widely used signed port-I/O library, the way to the port on 64-bit
// Windows, which refuses the unsigned port driver. The library installs and
// opens a signed driver of its own and exports
//   short Inp32(short port), void Out32(short port, short value),
//   BOOL IsInpOutDriverOpen(void)
// (__stdcall and undecorated in the 32-bit library).
//
// It is taken from the program's own folder only, loaded by its full path:
// a copy planted in the current folder, or anywhere else on the DLL search
// path, is never loaded.
class PortLibrary {
public:
    enum class State { NotTried, Ready, NotFound, LoadFailed, MissingExport, DriverClosed };

    PortLibrary() = default;
    ~PortLibrary();
    PortLibrary(const PortLibrary &) = delete;
    PortLibrary &operator=(const PortLibrary &) = delete;

    // The library's file for this program's width: inpoutx64.dll or inpout32.dll.
    static const char *fileName();

    // Loads the library from `folder` (ending in a separator) once; later
    // calls give the first answer. True when every access can go through it.
    bool open(const std::wstring &folder);
    State state() const { return m_state; }
    // The full path that was tried.
    const std::string &path() const { return m_path; }
    // Why a library that is there cannot be used, in one line; empty when
    // it is ready, not there, or not tried.
    std::string problem() const;

    std::uint8_t in(std::uint16_t address) const;
    void out(std::uint16_t address, std::uint8_t value) const;

private:
    void *m_module = nullptr;
    void *m_inp = nullptr;
    void *m_out = nullptr;
    State m_state = State::NotTried;
    std::string m_path;
    std::string m_missingExport;
    // What Windows' settings say about a driver that is closed.
    std::string m_refusal;
    std::uint32_t m_loadError = 0;
};

} // namespace pinlamp::windowshost
