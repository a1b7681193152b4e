#include "cli/commands/cli.h"

#include "cli/commands/command.h"
#include "cli/port/port.h"
#include "platform/standard_ports.h"
#include "platform/virtual/scenario.h"

#include <algorithm>
#include <string_view>

#ifndef PINLAMP_VERSION
#define PINLAMP_VERSION "0"
#endif

namespace pinlamp::cli {

namespace {

constexpr const char *kUsage =
    "Usage: pinlamp-cli [--port PORT] [--virtual[=SCENARIO]] COMMAND [ARGUMENTS]\n";

std::string commandUsage(const Command &command)
{
    std::string usage = std::string("Usage: ") + kProgramName + " [--port PORT] [--virtual] " +
                        command.name;
    if (*command.synopsis)
        usage += std::string(" ") + command.synopsis;
    return usage + "\n";
}

std::string commandList()
{
    std::string list;
    for (const Command *command : commands()) {
        std::string head = std::string("  ") + command->name;
        head.resize(std::max<std::size_t>(head.size() + 2, 12), ' ');
        list += head + command->summary + "\n";
    }
    return list;
}

int usageError(Sink &err, std::string_view reason, const std::string &usage)
{
    err.write(kProgramName);
    err.write(": ");
    err.write(reason);
    err.write("\n");
    err.write(usage);
    err.write(std::string("Try '") + kProgramName + " --help'.\n");
    return kExitBadArguments;
}

std::string shortUsage()
{
    std::string text = kUsage;
    text += "Commands:";
    for (const Command *command : commands())
        text += std::string(" ") + command->name;
    return text + "\n";
}

bool isHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

} // namespace

std::string toolHelp()
{
    return std::string(kUsage) +
           "Read, drive and record the signal lines of a PC parallel port.\n"
           "\n"
           "Commands:\n" +
           commandList() +
           "\n"
           "Options:\n"
           "  --port PORT   the port: LPT1 (0x378, the default), LPT2 (0x278), LPT3 (0x3BC),\n" +
           systemports::kPortHelp +
           "  --virtual[=SCENARIO]\n"
           "                run on a simulated PC instead of the real port; SCENARIO is one of\n" +
           std::string(virtualpc::scenarioHelp()) +
           "  --help        show this help; COMMAND --help shows a command's own\n"
           "  --version     show the version\n"
           "\n"
           "Levels are levels at the pin of the 25-pin connector: the lines the port\n"
           "inverts (Strobe, AutoLF, SelectIn, Busy) are shown as they are at the pin.\n"
           "\n"
           "Exit status: 0 done; 1 the port cannot be used or did not do what was asked;\n"
           "2 the arguments are wrong (then nothing is written to a port).\n";
}

std::string commandHelp(const Command &command)
{
    return commandUsage(command) + command.summary + ".\n" +
           (*command.details ? std::string("\n") + command.details : std::string());
}

int runCli(int argc, char **argv, Sink &out, Sink &err, const SystemOpener &openSystem)
{
    app::CommonOptions common;
    PortChoice choice = defaultPort();
    const Command *command = nullptr;
    Arguments arguments;
    bool commandHelpWanted = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Of the shared options the tool takes --virtual only: its --port
        // names the one port it uses.
        if (const int used = argument.rfind("--virtual", 0) == 0
                                 ? app::parseCommonOption(argc, argv, i, common)
                                 : 0;
            used > 0) {
            i += used - 1;
            continue;
        }
        if (argument == "--port" || argument.rfind("--port=", 0) == 0) {
            std::string_view value;
            if (argument == "--port") {
                if (i + 1 >= argc)
                    return usageError(err, "--port: needs a port", shortUsage());
                value = argv[++i];
            } else {
                value = argument.substr(7);
            }
            std::string error;
            const auto parsed = parsePortChoice(value, error);
            if (!parsed)
                return usageError(err, "--port: " + error, shortUsage());
            choice = *parsed;
            continue;
        }
        if (!command) {
            if (isHelp(argument)) {
                out.write(toolHelp());
                return out.flush() ? kExitOk : kExitFailure;
            }
            if (argument == "--version") {
                out.write(std::string(kProgramName) + " " + PINLAMP_VERSION + "\n");
                return out.flush() ? kExitOk : kExitFailure;
            }
            if (argument.size() > 1 && argument.front() == '-')
                return usageError(err, "unknown option '" + std::string(argument) + "'",
                                  shortUsage());
            command = findCommand(argument);
            if (!command)
                return usageError(err, "unknown command '" + std::string(argument) + "'",
                                  shortUsage());
            continue;
        }
        if (isHelp(argument))
            commandHelpWanted = true;
        arguments.push_back(argument);
    }
    if (!command)
        return usageError(err, "no command given", shortUsage());
    if (commandHelpWanted) {
        out.write(commandHelp(*command));
        return out.flush() ? kExitOk : kExitFailure;
    }

    // Another base or a device is reached where LPT1 would be; the virtual
    // PC has none, which the session says as a real PC would.
    common.portOption = "--port";
    if (choice.kind != PortChoice::Kind::Standard) {
        choice.selector = ports::kDefaultPort.selector;
        if (!common.useVirtual)
            common.ports[ports::kDefaultPort.base] = describe(choice);
    }
    common.onlyPort = registerAddress(choice.selector);

    std::string error;
    const Action action = command->parse(arguments, error);
    if (!action)
        return usageError(err, error, commandUsage(*command));

    const std::unique_ptr<app::System> system = openSystem(common, error);
    if (!system)
        return usageError(err, error, shortUsage());

    Session session(*system, common.useVirtual, choice, out, err);
    int status = action(session);
    if (!out.flush()) {
        session.error("cannot write the output: " + out.failure());
        status = kExitFailure;
    }
    err.flush();
    return status;
}

} // namespace pinlamp::cli
