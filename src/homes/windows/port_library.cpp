/*
 * Loads the port-I/O library from a given folder at run time and passes single-byte port reads and
 * writes to it. Opening goes through fixed stages: file present, module loaded, three exports
 * found, driver open. The first stage that fails is kept as the state, from which the problem text
 * is later built. Reads and writes call the stored export pointers without checking them, so they
 * may be used only after open() has returned true.
 */
#include "homes/windows/port_library.h"

#include "homes/windows/driver_policy.h"
#include "win32api/wide_text.h"

#include <windows.h>

namespace pinlamp::windowshost {

namespace {

using Inp32Proc = short(WINAPI *)(short);
using Out32Proc = void(WINAPI *)(short, short);
using IsInpOutDriverOpenProc = BOOL(WINAPI *)();

// The caller's Proc must match the export's real signature and calling convention, since the cast
// checks neither.
template <typename Proc> Proc procedure(void *address) { return reinterpret_cast<Proc>(address); }


// The port number as the library's 16-bit signed parameter takes it.
short portParameter(std::uint16_t address) { return static_cast<short>(address); }

} // namespace

const char *PortLibrary::fileName()
{
    return sizeof(void *) == 8 ? "inpoutx64.dll" : "inpout32.dll";
}

PortLibrary::~PortLibrary()
{
    if (m_module)
        FreeLibrary(static_cast<HMODULE>(m_module));
}

bool PortLibrary::open(const std::wstring &folder)
{
    // Only the first call does any work; later ones repeat its outcome, even for another folder or
    // after the cause of a failure is gone.
    if (m_state != State::NotTried)
        return m_state == State::Ready;
    const std::string name = fileName();
    const std::wstring path = folder + std::wstring(name.begin(), name.end());
    m_path = narrow(path);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        m_state = State::NotFound;
        return false;
    }
    // A full path: the search path is not consulted. The library's own
    // dependencies are looked for beside it first.
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        m_loadError = GetLastError();
        m_state = State::LoadFailed;
        return false;
    }
    // Stored before the exports are checked, so the destructor also unloads a library that fails
    // one of the later stages.
    m_module = module;
    const auto find = [module](const char *exportName) {
        return reinterpret_cast<void *>(GetProcAddress(module, exportName));
    };
    m_inp = find("Inp32");
    m_out = find("Out32");
    void *const isOpen = find("IsInpOutDriverOpen");
    for (const auto &[address, exportName] :
         {std::pair{m_inp, "Inp32"}, std::pair{m_out, "Out32"},
          std::pair{isOpen, "IsInpOutDriverOpen"}}) {
        if (!address) {
            m_missingExport = exportName;
            m_state = State::MissingExport;
            return false;
        }
    }
    if (!procedure<IsInpOutDriverOpenProc>(isOpen)()) {
        m_state = State::DriverClosed;
        // The policy is read only once the driver is known to be closed. An empty result makes
        // problem() suggest running as administrator instead.
        m_refusal = driverRefusal(readDriverPolicy());
        return false;
    }
    m_state = State::Ready;
    return true;
}

std::string PortLibrary::problem() const
{
    switch (m_state) {
    case State::LoadFailed:
        return m_path + " cannot be loaded (error " + std::to_string(m_loadError) +
               "): is it the library for " + (sizeof(void *) == 8 ? "64" : "32") +
               "-bit programs?";
    case State::MissingExport:
        return m_path + " lacks the export " + m_missingExport +
               ": it is not the port-I/O library, or a damaged copy";
    case State::DriverClosed:
        return m_path + " is loaded, but its driver is not open (IsInpOutDriverOpen says no): " +
               (m_refusal.empty() ? "run the program once as administrator, so that the library "
                                    "can install its driver"
                                  : m_refusal);
    // A missing file gives empty text just as success does, so empty text alone doesn't show that
    // the library is ready.
    case State::NotTried:
    case State::Ready:
    case State::NotFound: break;
    }
    return {};
}

std::uint8_t PortLibrary::in(std::uint16_t address) const
{
    // An address above 0x7FFF, such as 0xD010, is passed as a negative short with the same 16
    // bits. Only the low byte of the result is the port's value.
    return static_cast<std::uint8_t>(procedure<Inp32Proc>(m_inp)(portParameter(address)) & 0xFF);
}

void PortLibrary::out(std::uint16_t address, std::uint8_t value) const
{
    procedure<Out32Proc>(m_out)(portParameter(address), static_cast<short>(value));
}

} // namespace pinlamp::windowshost
