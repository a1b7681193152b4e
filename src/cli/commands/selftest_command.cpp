// selftest: every line of the port through a loopback plug, with a verdict
// for each loop.
#include "cli/commands/command.h"
#include "cli/engines/engines.h"
#include "cli/port/port.h"
#include "cli/commands/stop_request.h"

namespace pinlamp::cli {

namespace {

// Walks the arguments by hand and returns the action that runs the test. A bad argument fills
// error and returns an empty Action. When --plug is repeated, the last wiring wins, though each
// one must parse.
Action parseSelftest(const Arguments &arguments, std::string &error)
{
    PlugWiring plug = standardPlug();
    bool json = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        std::string_view wiring;
        if (argument == "--json") {
            json = true;
            continue;
        }
        if (argument == "--plug") {
            // Checked before the index moves on, since --plug as the last argument has nothing
            // after it to read.
            if (i + 1 == arguments.size()) {
                error = "--plug needs a wiring";
                return {};
            }
            // Takes the next argument whatever it is and steps over it, so in "--plug --json" the
            // second word is parsed as a wiring, not as the flag.
            wiring = arguments[++i];
        } else if (argument.substr(0, 7) == "--plug=") {
            // The prefix "--plug=" is 7 characters, so "--plug=1-13" leaves "1-13". An argument
            // shorter than that is no problem above, as substr stops at the end of the text.
            wiring = argument.substr(7);
        } else {
            error = "unknown argument '" + std::string(argument) + "'";
            return {};
        }
        const auto parsed = parsePlugWiring(wiring, error);
        if (!parsed)
            return {};
        plug = *parsed;
    }

    // Captures copies, because the action runs after parsing is over and the locals are gone.
    return [plug, json](Session &session) {
        Port *port = session.port();
        if (!port)
            return kExitFailure;
        // The engine works through this wrapper rather than on the port directly; the port itself
        // is still used for its label and for reporting a failure.
        SessionRegisters registers(*port);
        StopRequest stop;
        SelftestOptions options;
        options.plug = plug;
        options.stop = &stop.flag();
        const SelftestResult result = runSelftest(registers, options);
        // Reports the loss and carries on, so the partial result is written and passed() settles
        // the exit status.
        if (result.outcome == SelftestOutcome::PortLost)
            session.portFailed(*port, "stopped answering");
        session.out().write(json ? selftestJson(result, port->label(), plug)
                                 : selftestTable(result) + selftestSummary(result, port->label()) +
                                       "\n");
        stop.finished();
        return result.passed() ? kExitOk : kExitFailure;
    };
}

} // namespace

// Needs extern because a const at namespace scope otherwise has internal linkage and could not be
// named from another file.
extern const Command kSelftestCommand{
    "selftest",
    "[--plug WIRING] [--json]",
    "test every line through a loopback plug",
    "With a loopback plug in the port, drives each output through both levels,\n"
    "one at a time and in walking ones and zeros, and reads every input each\n"
    "time; writes all 256 values to the data latch and reads them back; and,\n"
    "where the port can turn its data lines around, checks that it does. Each\n"
    "loop gets a verdict: OK, open (or stuck at 1), stuck at 0, inverted,\n"
    "shorted to a named line, or following another line than its own. The port's\n"
    "data, control and direction are put back as they were, also on Ctrl+C.\n"
    "Exit status: 0 when every check passes, 1 when one fails.\n"
    "\n"
    "  --plug WIRING   the plug's wires as OUT-IN pin pairs; the standard plug\n"
    "                  (drawn in the help page) is 1-13,2-15,16-10,17-11,14-12\n"
    "  --json          the result as one JSON object\n",
    parseSelftest,
};

} // namespace pinlamp::cli
