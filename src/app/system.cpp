/*
 * Turns the shared command-line options into the platform a front end runs on. Parsing only stores
 * the port texts; they are checked when a system is opened, and that check drops a mapping of a
 * port onto its own base. Opening then builds either the virtual PC or the home of the system the
 * program was built for, wrapped so that one object serves as platform and shell and dies with its
 * System. On failure a null pointer goes back with the reason in the error string.
 */
#include "app/system.h"

#include "app/system_ports.h"
#include "platform/hex_text.h"
#include "platform/standard_ports.h"
#include "platform/virtual/scenario.h"
#include "platform/virtual/virtual_pc.h"

#if defined(_WIN32)
#include "platform/windows/windows_platform.h"
#elif defined(__linux__)
#include "platform/linux/linux_platform.h"
#endif

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pinlamp::app {

namespace {

#if defined(__linux__) || defined(_WIN32)
// ppdev reaches a port wherever it sits; so does Windows' port-I/O library.
constexpr bool kAnyBase = true;
#else
constexpr bool kAnyBase = false; // the port driver's selectors name three bases
#endif

constexpr std::string_view kVirtual = "--virtual";

// Both roles from one object: every home is a Platform and a Shell.
template <typename Home>
class OwningSystem : public System {
public:
    // Gives the concrete type, so that openSystem can call set-up methods such as setPortMap
    // before handing the object out as a System.
    Home &home() { return m_home; }
    Platform &platform() override { return m_home; }
    Shell &shell() override { return m_home; }
    std::string portRoute() override
    {
        // Decided at compile time for each Home: one without portRoute() still compiles and
        // answers with an empty string.
        if constexpr (requires { m_home.portRoute(); })
            return m_home.portRoute();
        return {};
    }
    std::string portRouteProblem() override
    {
        if constexpr (requires { m_home.libraryProblem(); })
            return m_home.libraryProblem();
        return {};
    }

private:
    // Held by value: the references from platform() and shell() point to this one object and end
    // with the System.
    Home m_home;
};

// A real PC's home, with what its system knows of its ports (the file for
// the system: system_ports_linux.cpp or system_ports_windows.cpp).
template <typename Home>
class HomeSystem final : public OwningSystem<Home> {
public:
    // As members of a template, these calls are instantiated only where openSystem names a home,
    // so a build for another system needs no systemports file.
    std::optional<std::vector<PortEntry>> listedPorts() override { return systemports::listed(); }
    std::string noPortMessage() override { return systemports::noPortMessage(); }
    std::vector<std::string> portNotes() override { return systemports::notes(); }
    std::string deviceProblem(const std::string &port, const std::string &code) override
    {
        return systemports::deviceProblem(port, code);
    }
};

std::string runningProgramPath()
{
#if defined(_WIN32)
    return windowshost::WindowsPlatform().ModuleFileName();
#else
    std::error_code error;
    // With an error code passed, an unreadable link gives an empty path instead of an exception.
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
#endif
}

const ports::StandardPort &standardPort(std::uint16_t base)
{
    const ports::StandardPort *port = ports::standardPortAt(base);
    // A base that is no standard port falls back to the default port, so callers have a name and
    // an option to print.
    return port ? *port : ports::kDefaultPort;
}

std::string optionName(const CommonOptions &options, std::uint16_t base)
{
    // One name serves for all bases when portOption is set: a bad text for 0x278 is then reported
    // under --port, not --lpt2.
    return options.portOption.empty() ? standardPort(base).option : options.portOption;
}

// The mapped ports that differ from their standard base, checked.
std::optional<std::map<std::uint16_t, ports::PortText>> mappedPorts(const CommonOptions &options,
                                                           std::string &error)
{
    std::map<std::uint16_t, ports::PortText> mapped;
    for (const auto &[base, text] : options.ports) {
        std::string reason;
        const auto target = ports::parsePortText(text, reason);
        // The first bad text, in ascending order of base, ends the check; no partial map is
        // returned.
        if (!target) {
            error = optionName(options, base) + ": " + reason;
            return std::nullopt;
        }
        // Naming a port's own base changes nothing: --lpt1 0x378 leaves no entry, so it gives no
        // note and is accepted with --virtual. A named device is kept whatever its base.
        if (target->device.empty() && target->base == base)
            continue;
        mapped[base] = *target;
    }
    return mapped;
}

std::unique_ptr<System> openVirtual(const CommonOptions &options, std::string &error,
                                    DocumentOpener opener)
{
    auto system = std::make_unique<OwningSystem<virtualpc::VirtualPc>>();
    virtualpc::VirtualPc &pc = system->home();
    pc.setProgramPath(runningProgramPath());
    if (!virtualpc::configureScenario(pc, options.scenario, error))
        return nullptr;
    pc.setOpener(std::move(opener));
    // The program may run for days: keep no record of its calls.
    pc.setRecording(false);
    return system;
}

} // namespace

int parseCommonOption(int argc, char **argv, int i, CommonOptions &options)
{
    if (i < 0 || i >= argc)
        return 0;
    const std::string_view argument = argv[i];
    if (argument == kVirtual) {
        options.useVirtual = true;
        // A bare --virtual after --virtual=X goes back to the default scenario.
        options.scenario.clear();
        return 1;
    }
    // The character after the name has to be '=', so --virtualX is not taken and is left to the
    // caller.
    if (argument.size() > kVirtual.size() && argument.substr(0, kVirtual.size()) == kVirtual &&
        argument[kVirtual.size()] == '=') {
        options.useVirtual = true;
        options.scenario = std::string(argument.substr(kVirtual.size() + 1));
        return 1;
    }
    for (const ports::StandardPort &port : ports::kStandardPorts) {
        const std::string_view option = port.option;
        if (port.base == driver::kBase3BC)
            continue; // the windows have two menu entries
        if (argument == option) {
            // The port is the next word: "--lpt1 0xD010" uses 2 arguments. At the end of the line
            // an empty text is stored and 1 returned, so the caller does not step past argc.
            options.ports[port.base] = i + 1 < argc ? argv[i + 1] : "";
            return i + 1 < argc ? 2 : 1;
        }
        if (argument.size() > option.size() && argument.substr(0, option.size()) == option &&
            argument[option.size()] == '=') {
            options.ports[port.base] = std::string(argument.substr(option.size() + 1));
            return 1;
        }
    }
    return 0;
}

std::vector<std::string> portMapNotes(const CommonOptions &options)
{
    std::vector<std::string> notes;
    std::string ignored;
    const auto mapped = mappedPorts(options, ignored);
    // Texts that do not parse give no notes; openSystem reports that error itself.
    if (!mapped)
        return notes;
    for (const auto &[base, target] : *mapped)
        notes.push_back(std::string(standardPort(base).name) + " reaches " +
                        (target.device.empty() ? "the port at " + hex(target.base) : target.device) +
                        " instead of the port at " + hex(base));
    return notes;
}

std::string commonOptionsHelp()
{
    // Neighbouring literals join into one, so the sentence has to read on whether or not a
    // system's part is compiled in.
    return std::string("  --virtual[=SCENARIO]  run on a simulated PC instead of the real ports;\n"
                       "                        SCENARIO is one of these (default demo):\n") +
           virtualpc::scenarioHelp() +
           "  --lpt1 PORT, --lpt2 PORT\n"
           "                        the port that the menu's LPT1 or LPT2 entry reaches:\n"
           "                        a base address such as 0xD010"
#ifdef __linux__
           " or a device such as\n"
           "                        /dev/parport2"
#endif
           "; the menu keeps its captions,\n"
           "                        and a line on standard error names the port reached\n"
#ifdef _WIN32
           "                        (another base through the port-I/O library only)\n"
#endif
        ;
}

std::string scenarioHelp() { return virtualpc::scenarioHelp(); }

std::unique_ptr<System> openSystem(const CommonOptions &options, std::string &error,
                                   DocumentOpener opener)
{
    // Checked first, with --virtual too, so a bad port text is reported before a platform is
    // created.
    const auto mapped = mappedPorts(options, error);
    if (!mapped)
        return nullptr;
    if (!mapped->empty() && (options.useVirtual || !kAnyBase)) {
        // The message names only the lowest mapped base. Its text is in options.ports, since
        // mappedPorts takes its keys from there.
        const auto &[base, target] = *mapped->begin();
        error = optionName(options, base) + " " + options.ports.at(base) + ": " +
                (options.useVirtual ? "the virtual PC has its three adapters at 0x3BC, 0x378 and "
                                      "0x278 only, each reached under its own name"
                                    : "the port driver reaches 0x3BC, 0x378 and 0x278 only, "
                                      "each under its own name");
        return nullptr;
    }
    if (options.useVirtual)
        return openVirtual(options, error, std::move(opener));
#if defined(_WIN32)
    (void)opener;
    auto system = std::make_unique<HomeSystem<windowshost::WindowsPlatform>>();
    windowshost::PortMap map;
    for (const auto &[base, target] : *mapped)
        map[base] = target.base;
    system->home().setPortMap(std::move(map));
    return system;
#elif defined(__linux__)
    auto system = std::make_unique<HomeSystem<linuxhost::LinuxPlatform>>();
    system->home().setOpener(std::move(opener));
    linuxhost::PortMap map;
    for (const auto &[base, target] : *mapped)
        map[base] = linuxhost::PortTarget{target.base, target.device};
    system->home().setPortMap(std::move(map));
    if (options.onlyPort)
        system->home().setOnlyPort(*options.onlyPort);
    return system;
#else
    (void)opener;
    error = "this build has no port access; try --virtual";
    return nullptr;
#endif
}

} // namespace pinlamp::app
