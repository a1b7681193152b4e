/*
 * Runs one command line of the tool, from its words to an exit status. The words are read in two
 * passes: the tool's own options up to the command, then the command's arguments, among which the
 * port and virtual options may stand too; both passes fill the same options. The command's reader
 * turns the parsed words into an action, and only then is the system opened and the action run in
 * a session. Wrong arguments thus end the run before a port is reached. Help texts come from the
 * same declarations that the parsing uses.
 */
#include "cli/commands/cli.h"

#include "cli/commands/syntax.h"
#include "cli/commands/command.h"
#include "cli/commands/session.h"
#include "cli/commands/system_help.h"

#include <algorithm>
#include <optional>
#include <string_view>

#ifndef PINLAMP_VERSION
#define PINLAMP_VERSION "0"
#endif

namespace pinlamp::cli {

namespace {

// The tool's own options, which may stand before the command or among its
// arguments.
struct ToolOptions {
    std::optional<std::string> port;
    std::optional<std::string> scenario; // given with --virtual
    bool help = false;
    bool version = false;
};

enum class Where { BeforeCommand, AfterCommand };

void declareToolOptions(Syntax &syntax, ToolOptions &options, Where where)
{
    syntax.option("--port", "PORT",
                std::string("the port: LPT1 (0x378, the default), LPT2 (0x278), LPT3 (0x3BC),\n") +
                    systemports::kPortHelp,
                options.port)
        .whenMissing("--port: needs a port");
    // hidden() names no option, so it has to follow the declaration it is meant for.
    if (where == Where::AfterCommand)
        syntax.hidden();
    syntax.optionalValue("--virtual", "SCENARIO",
                       "run on a simulated PC instead of the real port;\nSCENARIO is one of",
                       options.scenario)
        .followedBy(sys::scenarioHelp());
    if (where == Where::AfterCommand) {
        // --help among a command's arguments is found by runCli before the parse, and --version is
        // declared only before the command.
        syntax.hidden();
        return;
    }
    syntax.flag("-h,--help", "show this help; COMMAND --help shows a command's own", options.help)
        .inHelpOnly();
    syntax.flag("--version", "show the version", options.version).inHelpOnly();
}

// The tool's options before the command; what is left over starts with the
// command.
void declareTool(Syntax &syntax, ToolOptions &options)
{
    declareToolOptions(syntax, options, Where::BeforeCommand);
    // The command and what follows it stay in leftOver() for the second pass, because only the
    // command can declare its own options.
    syntax.stopAtFirstOperand();
}

std::string toolUsage()
{
    ToolOptions ignored;
    Syntax syntax;
    declareTool(syntax, ignored);
    return std::string("Usage: ") + kProgramName + " " + syntax.synopsis() +
           " COMMAND [ARGUMENTS]\n";
}

// A command's words, with the tool's options that may stand among them.
Reader declareCommand(Syntax &syntax, const Command &command, ToolOptions &options)
{
    declareToolOptions(syntax, options, Where::AfterCommand);
    return command.declare(syntax);
}

std::string commandUsage(const Command &command, const Syntax &syntax)
{
    std::string usage = std::string("Usage: ") + kProgramName + " [--port PORT] [--virtual] " +
                        command.name;
    if (const std::string synopsis = syntax.synopsis(); !synopsis.empty())
        usage += " " + synopsis;
    return usage + "\n";
}

std::string commandList()
{
    std::string list;
    for (const Command *command : commands()) {
        std::string head = std::string("  ") + command->name;
        // Summaries start after 12 characters, or two spaces after a longer head: a 4-letter name
        // makes 6 characters, padded to 12; an 11-letter name makes 13, padded to 15.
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
    std::string text = toolUsage();
    text += "Commands:";
    for (const Command *command : commands())
        text += std::string(" ") + command->name;
    return text + "\n";
}

bool isHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

std::string unknownWord(const Command &command, const std::string &word)
{
    std::string reason = command.unknownWord;
    // Only the first {} is replaced; a text without one is returned as it stands.
    if (const std::size_t at = reason.find("{}"); at != std::string::npos)
        reason.replace(at, 2, word);
    return reason;
}

// The port that --port names, LPT1 without it; the last --port counts.
bool portChoice(const ToolOptions &options, ports::PortId &choice, std::string &error)
{
    // Leaves choice as the caller set it, which is LPT1 in runCli.
    if (!options.port)
        return true;
    const auto parsed = ports::parsePortId(*options.port, error);
    if (!parsed) {
        error = "--port: " + error;
        return false;
    }
    choice = *parsed;
    return true;
}

int written(Sink &out, const std::string &text)
{
    out.write(text);
    // The flush tells whether the text got out; a failed one must not end in status 0.
    return out.flush() ? kExitOk : kExitFailure;
}

} // namespace

std::string toolHelp()
{
    ToolOptions ignored;
    Syntax syntax;
    declareTool(syntax, ignored);
    return toolUsage() +
           "Read, drive and record the signal lines of a PC parallel port.\n"
           "\n"
           "Commands:\n" +
           commandList() +
           "\n"
           "Options:\n" +
           syntax.help(12) +
           "\n"
           "Levels are levels at the pin of the 25-pin connector: the lines the port\n"
           "inverts (Strobe, AutoLF, SelectIn, Busy) are shown as they are at the pin.\n"
           "\n"
           "Exit status: 0 done; 1 the port cannot be used or did not do what was asked;\n"
           "2 the arguments are wrong (then nothing is written to a port).\n";
}

std::string commandHelp(const Command &command)
{
    ToolOptions ignored;
    Syntax syntax;
    // Called for its declarations only; the returned reader is dropped, as there are no words to
    // read.
    declareCommand(syntax, command, ignored);
    const std::string rows = syntax.help();
    // details is tested by its first character: an empty text leaves the paragraph out, and a null
    // pointer is not allowed.
    return commandUsage(command, syntax) + command.summary + ".\n" +
           (*command.details ? std::string("\n") + command.details : std::string()) +
           (rows.empty() ? std::string() : "\n" + rows);
}

int runCli(int argc, char **argv, Sink &out, Sink &err, const SystemOpener &openSystem)
{
    // Skips the program's name; with argc 0 the range is empty rather than starting past its end.
    const Arguments words(argv + std::min(argc, 1), argv + argc);
    ToolOptions tool;
    Syntax toolSyntax;
    declareTool(toolSyntax, tool);
    std::string error;
    if (!toolSyntax.parse(words, error))
        return usageError(err, error, shortUsage());
    // Answered before the port is checked, so a wrong port name does not keep the help away.
    if (tool.help)
        return written(out, toolHelp());
    if (tool.version)
        return written(out, std::string(kProgramName) + " " + PINLAMP_VERSION + "\n");
    ports::PortId choice = ports::PortId::lpt(1);
    if (!portChoice(tool, choice, error))
        return usageError(err, error, shortUsage());

    const std::vector<std::string> &rest = toolSyntax.leftOver();
    if (rest.empty())
        return usageError(err, "no command given", shortUsage());
    // A lone "-" is not taken for an option and goes on to the command lookup.
    if (rest.front().size() > 1 && rest.front().front() == '-')
        return usageError(err, "unknown option '" + rest.front() + "'", shortUsage());
    const Command *command = findCommand(rest.front());
    if (!command)
        return usageError(err, "unknown command '" + rest.front() + "'", shortUsage());
    const Arguments arguments(rest.begin() + 1, rest.end());
    // Looked for before the parse, so help comes even when the other arguments are wrong, and also
    // where the word stands as an option's value.
    if (std::any_of(arguments.begin(), arguments.end(), isHelp))
        return written(out, commandHelp(*command));

    Syntax syntax;
    const Reader read = declareCommand(syntax, *command, tool);
    if (!syntax.parse(arguments, error))
        return usageError(err, error, commandUsage(*command, syntax));

    // Checked again, because --port may have come among the command's arguments; it then replaces
    // the one given before.
    if (!portChoice(tool, choice, error))
        return usageError(err, error, shortUsage());
    if (!syntax.leftOver().empty())
        return usageError(err, unknownWord(*command, syntax.leftOver().front()),
                          commandUsage(*command, syntax));
    const Action action = read(error);
    if (!action)
        return usageError(err, error, commandUsage(*command, syntax));

    // The port the user named goes to the system as it is: the virtual PC,
    // which has no other base, says so as a real PC would.
    sys::Options system;
    system.useVirtual = tool.scenario.has_value();
    system.scenario = tool.scenario.value_or("");
    // Declared before the session that is built on it, and so destroyed after it.
    const std::unique_ptr<sys::System> opened = openSystem(system, error);
    if (!opened)
        return usageError(err, error, shortUsage());

    Session session(*opened, system.useVirtual, choice, out, err);
    int status = action(session);
    // Writing may fail only at the flush, after the action has returned success, so a failure here
    // overrides its status.
    if (!out.flush()) {
        session.error("cannot write the output: " + out.failure());
        status = kExitFailure;
    }
    err.flush();
    return status;
}

} // namespace pinlamp::cli
