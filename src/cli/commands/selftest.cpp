// selftest: every line of the port through a loopback plug, with a verdict
// for each loop.
#include "cli/commands/common.h"
#include "cli/commands/stop_request.h"
#include "cli/engines/selftest.h"

#include <CLI/CLI.hpp>

namespace pinlamp::cli {

namespace {

// The options as typed. The plug stays text until checkedPlug parses it, and empty means the
// standard plug.
struct SelftestWords {
    std::optional<std::string> plug;
    bool json = false;
    bool realtime = false;
};

// Runs the test on the session's port and writes its result as a table or JSON. The exit status
// follows result.passed() alone once a port is there.
int runSelftestOnPort(Session &session, const PlugWiring &plug, bool json, bool realtime)
{
    ports::Port *port = session.port();
    if (!port)
        return kExitFailure;
    // Held in a named variable so that the object lives until the function ends, and so through
    // the whole test; a discarded result would be destroyed at once.
    const auto mode = applyRealtime(session, realtime);
    StopRequest stop;
    SelftestOptions options;
    options.plug = plug;
    // The test is given the address of the flag, so stop has to outlive the run. It is how Ctrl+C
    // reaches the engine, which can then end and put the port back.
    options.stop = &stop.flag();
    const SelftestResult result = runSelftest(*port, options);
    // A lost port does not end the function here: the error is reported, and the result as far as
    // it got is still written below.
    if (result.outcome == SelftestOutcome::PortLost)
        session.portFailed(*port, "stopped answering");
    // The added newline belongs to the text branch, as + binds tighter than ?:. The JSON text is
    // written just as selftestJson returns it.
    session.out().write(json ? selftestJson(result, port->label(), plug)
                             : selftestTable(result) + selftestSummary(result, port->label()) +
                                   "\n");
    stop.finished();
    return result.passed() ? kExitOk : kExitFailure;
}

// Gives the wiring to test against. The parser's own message becomes the usage error, so the user
// sees what was wrong with the wiring.
PlugWiring checkedPlug(const SelftestWords &words)
{
    if (!words.plug)
        return standardPlug();
    std::string error;
    const auto parsed = parsePlugWiring(*words.plug, error);
    if (!parsed)
        throw UsageError(error);
    return *parsed;
}

} // namespace

void addSelftestVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "selftest", "test every line through a loopback plug",
        "With a loopback plug in the port, drives each output through both levels,\n"
        "one at a time and in walking ones and zeros, and reads every input each\n"
        "time; writes all 256 values to the data latch and reads them back; and,\n"
        "where the port can turn its data lines around, checks that it does. Each\n"
        "loop gets a verdict: OK, open (or stuck at 1), stuck at 0, inverted,\n"
        "shorted to a named line, or following another line than its own. The port's\n"
        "data, control and direction are put back as they were, also on Ctrl+C.\n"
        "Only a loop tests a pin: the pins no wire of the plug touches (3 to 9 with\n"
        "the standard plug) are untested, and the summary names them beside PASS or\n"
        "FAIL (in JSON, untested_pins). A data line that reads low while turned\n"
        "around is named as possibly stuck low (direction.possibly_stuck_low).\n"
        "Exit status: 0 when every check passes, 1 when one fails.\n");
    // Shared with the callback, which reads the words after this function's locals are gone.
    auto words = std::make_shared<SelftestWords>();
    tool.addValue(verb, "--plug", "WIRING",
                  "the plug's wires as OUT-IN pin pairs; the standard plug\n"
                  "(drawn in the help page) is 1-13,2-15,16-10,17-11,14-12",
                  words->plug, saidWhenMissing("--plug needs a wiring"));
    tool.addFlag(verb, "--json", "the result as one JSON object", words->json);
    addRealtimeFlag(tool, verb, words->realtime);
    verb.callback([&tool, words] {
        // The wiring is parsed before runVerb, so a bad --plug is a usage error and no test is
        // begun.
        const PlugWiring plug = checkedPlug(*words);
        const bool json = words->json;
        const bool realtime = words->realtime;
        tool.runVerb([&](Session &session) {
            return runSelftestOnPort(session, plug, json, realtime);
        });
    });
}

} // namespace pinlamp::cli
