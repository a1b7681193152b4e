/*
 * Runs the loopback self-test as a command and holds the usage text of the three port commands.
 * The arguments are all parsed before the port is handed to the test, so a usage error leaves it
 * alone. The result goes to `out` as JSON or as a table and a summary, and its outcome picks the
 * exit status.
 */
#include "cli/selftest.h"
#include "cli/selftest_commands.h"
#include "cli/selftest_report.h"
#include "cli/stop_signals.h"

namespace pinlamp::cli {

int selftestCommand(PortRegisters &port, const std::string &portName,
                    const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    SelftestOptions options;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        std::string wiring;
        if (arg == "--json") {
            json = true;
            continue;
        }
        // The word after --plug is taken whatever it is, so "--plug --json" hands "--json" to the
        // wiring parser. A --plug at the very end falls through to the usage error, and the last
        // of several wirings wins.
        if (arg == "--plug" && i + 1 < args.size())
            wiring = args[++i];
        else if (arg.rfind("--plug=", 0) == 0)
            wiring = arg.substr(7);
        else {
            err << "selftest: " << (arg == "--plug" ? "--plug needs a wiring" : "unknown argument \"" + arg + "\"")
                << "\nusage: selftest [--plug WIRING] [--json]\n";
            return kExitUsage;
        }
        std::string error;
        const auto plug = parsePlugWiring(wiring, error);
        if (!plug) {
            err << "selftest: " << error << '\n';
            return kExitUsage;
        }
        options.plug = *plug;
    }

    // Made only once the arguments are good, and alive until the return, so signals are caught
    // during the test and the printing of its report.
    StopSignals signals;
    options.stop = &signals.flag();
    const SelftestResult result = runSelftest(port, options);
    if (json) {
        out << selftestJson(result, portName, options.plug) << '\n';
    } else {
        printSelftestTable(result, out);
        out << selftestSummary(result, portName) << '\n';
    }
    out.flush();
    // Tested before passed(), so a run cut short by Ctrl+C (SIGINT, 2) exits with 130, not as a
    // pass or a failure.
    if (result.outcome == SelftestOutcome::Interrupted)
        return signals.exitStatus();
    return result.passed() ? kExitPassed : kExitFailed;
}

const char *selftestUsage()
{
    return "  selftest [--plug WIRING] [--json]\n"
           "      test every line through a loopback plug (standard wiring\n"
           "      1-13,2-15,16-10,17-11,14-12); exit 0 pass, 1 fail\n"
           "  pulse LINE --width DURATION [--period DURATION] [--count N]\n"
           "      pulse one output (pin number or name); the period defaults to\n"
           "      twice the width, the count to until Ctrl+C\n"
           "  pattern walk|count|value=0xNN [--step DURATION] [--count N]\n"
           "      a walking one, a binary count or a fixed value on DATA 0-7\n"
           "      (step 100ms unless given); durations as 500us, 1ms, 2s\n";
}

} // namespace pinlamp::cli
