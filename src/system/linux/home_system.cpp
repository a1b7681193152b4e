/*
 * Provides the Linux system, which opens, lists and advises on ports through one shared set of
 * ppdev paths. openPort is the single way to a port: the window's connection is built from two
 * calls of it. Opening documents is left to the desktop shell, which takes over the caller's
 * opener.
 */
#include "system/home_system.h"

#include "desktop/document_opener.h"
#include "homes/linux/kernel.h"
#include "homes/linux/ppdev_port.h"
#include "lptio/direct_connection.h"
#include "system/linux/port_list.h"

#include <cerrno> // program_invocation_short_name
#include <cstdio>
#include <filesystem>

namespace pinlamp::sys {

namespace {

// Under the name the program was started by: pinlamp or pinlamp-cli.
void toStandardError(const std::string &line)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

// Linux: every port through ppdev, at any base.
class LinuxSystem final : public System {
public:
    explicit LinuxSystem(DocumentOpener opener) : m_shell(std::move(opener)) {}

    ports::Opened openPort(const ports::PortId &id) override
    {
        std::string warning;
        ports::Opened opened = linuxhost::openPort(linuxhost::systemKernel(), m_paths, id, &warning);
        // A warning is separate from the outcome, which is returned unchanged.
        if (!warning.empty())
            toStandardError(warning);
        return opened;
    }

    std::unique_ptr<LptConnection> windowConnection(const ports::PortId &lpt1,
                                                    const ports::PortId &lpt2,
                                                    Diagnostics diagnostics) override
    {
        // Both ports are opened right away, in an order C++ leaves open, so their warnings may
        // come in either order. What each open returned, failure included, goes on to
        // DirectConnection.
        return std::make_unique<DirectConnection>(openPort(lpt1), openPort(lpt2),
                                                  std::move(diagnostics));
    }

    Shell &shell() override { return m_shell; }

    std::vector<PortEntry> listPorts(std::vector<std::string> &) override
    {
        // The caller's list of problems stays untouched; trouble is told in each port's own entry.
        return listParports(linuxhost::systemKernel(), m_paths);
    }
    std::string noPortMessage() override
    {
        return "the system lists no parallel port; " + linuxhost::noPortAdvice(m_paths);
    }

private:
    linuxhost::ParportPaths m_paths;
    DesktopShell m_shell;
};

} // namespace

std::unique_ptr<System> openHomeSystem(std::string &, DocumentOpener opener)
{
    // Never null, and the error text is never set: trouble with ports shows only when they are
    // opened or listed.
    return std::make_unique<LinuxSystem>(std::move(opener));
}

std::string runningProgramPath()
{
    std::error_code error;
    // The overload with an error code does not throw; a link that cannot be read gives an empty
    // path.
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

} // namespace pinlamp::sys
