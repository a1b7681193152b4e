#include "system/home_system.h"

#include "homes/windows/configured_ports.h"
#include "homes/windows/driver_policy.h"
#include "homes/windows/windows_platform.h"
#include "lptio/connection_port.h"
#include "lptio/direct_connection.h"
#include "system/driver_system.h"
#include "system/windows/port_list.h"

namespace pinlamp::sys {

namespace {

// Made before the system over it and gone after it, which closes its
// connection to the driver.
struct WindowsHolder {
    windowshost::WindowsPlatform m_home;
};

// Windows: the standard ports through the port driver (or, where that
// cannot be had, the port-I/O library behind its device); any other base
// through the library.
class WindowsSystem final : private WindowsHolder, public DriverSystem {
public:
    WindowsSystem() : DriverSystem(m_home) {}

    std::unique_ptr<LptConnection> windowConnection(const ports::PortId &lpt1,
                                                    const ports::PortId &lpt2,
                                                    Diagnostics diagnostics) override
    {
        // The menu's own ports: the port driver's connection as it is.
        if (lpt1 == ports::PortId::lpt(1) && lpt2 == ports::PortId::lpt(2))
            return std::make_unique<TLptPortConnection>(m_home);
        return std::make_unique<DirectConnection>(openPort(lpt1), openPort(lpt2),
                                                  std::move(diagnostics));
    }

    Shell &shell() override { return m_home; }
    std::string portRoute() override { return m_home.portRoute(); }
    std::vector<std::string> portNotes() override
    {
        return configuredPortLines(windowshost::configuredPorts());
    }

protected:
    ports::Opened openOtherPort(const ports::PortId &id) override
    {
        return m_home.openLibraryPort(id);
    }
    // Advice in the order it can work: 64-bit Windows never loads the
    // unsigned port driver, so there the library comes first and the driver
    // gets no advice at all.
    std::string connectionProblem(std::uint32_t code) override
    {
        const std::string library = m_home.libraryProblem();
        if (windowshost::sixtyFourBitWindows())
            return (library.empty() ? "" : library + "\n") + "the port driver cannot be opened (" +
                   win32Failure(code).codeText() + "): 64-bit Windows loads no unsigned driver";
        std::string lines = DriverSystem::connectionProblem(code);
        if (!library.empty())
            lines += "\nanother way: " + library;
        return lines;
    }
};

} // namespace

std::unique_ptr<System> openHomeSystem(std::string &, DocumentOpener)
{
    return std::make_unique<WindowsSystem>();
}

std::string runningProgramPath() { return windowshost::WindowsPlatform().ModuleFileName(); }

} // namespace pinlamp::sys
