#include "app/system.h"

#include "platform/virtual/scenario.h"
#include "platform/virtual/virtual_pc.h"

#if defined(_WIN32)
#include "platform/windows/windows_platform.h"
#elif defined(__linux__)
#include "platform/linux/linux_platform.h"
#endif

#include <filesystem>
#include <string_view>

namespace pinlamp::app {

namespace {

constexpr std::string_view kVirtual = "--virtual";

// Both roles from one object: every home is a Platform and a Shell.
template <typename Home>
class OwningSystem : public System {
public:
    Home &home() { return m_home; }
    Platform &platform() override { return m_home; }
    Shell &shell() override { return m_home; }

private:
    Home m_home;
};

std::string runningProgramPath()
{
#if defined(_WIN32)
    return windowshost::WindowsPlatform().ModuleFileName();
#else
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
#endif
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
        options.scenario.clear();
        return 1;
    }
    if (argument.size() > kVirtual.size() && argument.substr(0, kVirtual.size()) == kVirtual &&
        argument[kVirtual.size()] == '=') {
        options.useVirtual = true;
        options.scenario = std::string(argument.substr(kVirtual.size() + 1));
        return 1;
    }
    return 0;
}

std::string commonOptionsHelp()
{
    return std::string("  --virtual[=SCENARIO]  run on a simulated PC instead of the real ports;\n"
                       "                        SCENARIO is one of these (default demo):\n") +
           virtualpc::scenarioHelp();
}

std::unique_ptr<System> openSystem(const CommonOptions &options, std::string &error,
                                   DocumentOpener opener)
{
    if (options.useVirtual)
        return openVirtual(options, error, std::move(opener));
#if defined(_WIN32)
    (void)opener;
    return std::make_unique<OwningSystem<windowshost::WindowsPlatform>>();
#elif defined(__linux__)
    auto system = std::make_unique<OwningSystem<linuxhost::LinuxPlatform>>();
    system->home().setOpener(std::move(opener));
    return system;
#else
    (void)opener;
    error = "this build has no port access; try --virtual";
    return nullptr;
#endif
}

} // namespace pinlamp::app
