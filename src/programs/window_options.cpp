#include "programs/window_options.h"

#include "ports/hex_text.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace pinlamp::programs {

Parsed parseWindowOptions(const std::vector<std::string> &words, WindowOptions &options,
                          std::string &error, const char *extraHelp)
{
    if (extraHelp && std::find(words.begin(), words.end(), extraHelp) != words.end())
        return Parsed::Help;

    CLI::App app;
    app.set_help_flag();
    app.allow_extras();
    bool help = false;
    bool version = false;
    std::string scenario;
    std::string lpt[2];
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    // A scenario only after '=': the word after --virtual stays a word.
    CLI::Option *useVirtual = app.add_flag("--virtual{}", scenario);
    CLI::Option *lptOption[2] = {app.add_option("--lpt1", lpt[0]), app.add_option("--lpt2", lpt[1])};

    // CLI11 takes the words last first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(std::move(reversed));
    } catch (const CLI::ArgumentMismatch &) {
        // An option at the end without its value.
        for (CLI::Option *option : lptOption) {
            if (!words.empty() && words.back() == option->get_name()) {
                error = option->get_name() + ": needs a port";
                return Parsed::Error;
            }
        }
        error = "an option lacks its value";
        return Parsed::Error;
    } catch (const CLI::ParseError &failure) {
        error = failure.what();
        return Parsed::Error;
    }
    if (help)
        return Parsed::Help;
    if (version)
        return Parsed::Version;
    if (const auto extras = app.remaining(); !extras.empty()) {
        error = "unknown option '" + extras.front() + "'";
        return Parsed::Error;
    }
    if (useVirtual->count() > 0)
        options.system = {true, scenario};
    ports::PortId *given[] = {&options.lpt1, &options.lpt2};
    for (std::size_t i = 0; i < 2; ++i) {
        if (lptOption[i]->count() == 0)
            continue;
        std::string reason;
        const auto id = ports::parsePortId(lpt[i], reason);
        if (!id) {
            error = lptOption[i]->get_name() + ": " + reason;
            return Parsed::Error;
        }
        *given[i] = *id;
    }
    return Parsed::Run;
}

std::string windowOptionsHelp()
{
    const bool devices = ports::systemNaming() == ports::Naming::WithDevices;
    return std::string("  --virtual[=SCENARIO]  run on a simulated PC instead of the real ports;\n"
                       "                        SCENARIO is one of these (default demo):\n") +
           sys::scenarioHelp() +
           "  --lpt1 PORT, --lpt2 PORT\n"
           "                        the port that the menu's LPT1 or LPT2 entry reaches:\n"
           "                        a base address such as 0xD010" +
           (devices ? " or a device such as\n"
                      "                        /dev/parport2"
                    : "") +
           "; the menu keeps its captions,\n"
           "                        and a line on standard error names the port reached\n" +
           (devices ? "" : "                        (another base through the port-I/O library only)\n");
}

std::vector<std::string> portMapNotes(const WindowOptions &options)
{
    std::vector<std::string> notes;
    const ports::PortId *given[] = {&options.lpt1, &options.lpt2};
    for (int number = 1; number <= 2; ++number) {
        const ports::PortId &id = *given[number - 1];
        const ports::PortId own = ports::PortId::lpt(number);
        if (id == own)
            continue;
        notes.push_back(std::string(own.standard()->name) + " reaches " +
                        (id.kind() == ports::PortId::Kind::Device ? id.devicePath()
                                                                  : "the port at " + hex(id.base())) +
                        " instead of the port at " + hex(own.base()));
    }
    return notes;
}

} // namespace pinlamp::programs
