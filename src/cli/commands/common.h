#pragma once

// What every verb of the tool stands on: the exit statuses, the usage error,
// the parsers of numbers and durations, the session a verb runs with, and the
// tool's command line on which each verb adds its subcommand. A verb is one
// file (list.cpp, read.cpp, ...) holding its subcommand, its checks and its run.

#include "acquisition/realtime.h"
#include "cli/engines/deadline_waiter.h"
#include "cli/engines/generators.h"
#include "cli/formats/sink.h"
#include "cli/formats/text.h"
#include "ports/port.h"
#include "system/system.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace pinlamp::cli {

inline constexpr const char *kProgramName = "pinlamp-cli";

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;       // the port cannot be used, or did not do what was asked
inline constexpr int kExitBadArguments = 2;  // the arguments are wrong; no port was touched

// Wrong arguments, said in one line before the usage. A verb's checks throw
// it before anything reaches a port.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string &reason) : std::runtime_error(reason) {}
};

// A count as --count takes it: a whole number from 1.
std::optional<std::uint64_t> parseCount(std::string_view text);

// "2.5s", "500ms", "250us", "1m", "1h"; a bare number is seconds. Nothing
// when the text is not a duration or is longer than a year; then `tooLong`,
// when given, says which.
std::optional<std::uint64_t> parseDurationMicros(std::string_view text, bool *tooLong = nullptr);
// The same in nanoseconds, for a limit that a fraction of a microsecond
// decides ("1.9us").
std::optional<std::uint64_t> parseDurationNanos(std::string_view text, bool *tooLong = nullptr);

// Why `text`, given to `option`, is not a duration that the tool takes: one
// line with `examples` ("10s, 500ms or 250us") and the longest it takes.
std::string durationError(std::string_view option, std::string_view text,
                          std::string_view examples);

// A generator's duration option ("250us", "1.5ms", "2s"), `fallback` when it
// was not given; a usage error when it is no duration or zero.
Nanoseconds durationValue(const char *option, const std::optional<std::string> &text,
                          Nanoseconds fallback);

// A generator's --count N (1 or more); 0, meaning until Ctrl+C, when it was
// not given; a usage error otherwise.
std::uint64_t countValue(const std::optional<std::string> &text);

// A generator's --tolerance PCT ("1", "0.5%"): how far its mean interval
// may miss the one asked, as a fraction (0.01 when not given); a usage
// error unless above 0 and at most 100.
double toleranceValue(const std::optional<std::string> &text);

// A share as a percentage with `decimals` places, no zeros after the last
// digit that counts: "1%", "0.5%", "49.05%".
std::string percent(double fraction, int decimals = 2);

// The help's words on the ports this system reaches: the lines under --port,
// and write's note on what stays on the port after the program ends (the
// build picks system_help_linux.cpp, system_help_windows.cpp or
// system_help_none.cpp).
namespace systemports {
extern const char *const kPortHelp;
extern const char *const kLatchNote;
// --realtime's help: what the mode is on this system.
extern const char *const kRealtimeHelp;
} // namespace systemports

// Puts the calling thread in the system's real-time mode
// (acquisition::enterRealtime), or a test's stand-in does.
using RealtimeEntry = std::function<std::unique_ptr<acquisition::RealtimeMode>()>;

// What a verb runs with: the output streams, the system, the port the user
// named, opened on first use, and the way to the real-time mode.
class Session {
public:
    Session(sys::System &system, bool isVirtual, ports::PortId id, Sink &out, Sink &err,
            RealtimeEntry enterRealtime = acquisition::enterRealtime);
    ~Session();

    Sink &out() { return m_out; }
    Sink &err() { return m_err; }
    sys::System &system() { return m_system; }
    bool isVirtual() const { return m_virtual; }
    const ports::PortId &portId() const { return m_id; }

    // Each line on standard error, after the program's name.
    void error(std::string_view lines);
    // The one way to say that the port failed: "LPT1 (0x378) cannot be
    // read: errno 19: No such device", after the port's own notice of it.
    void portFailed(ports::Port &port, std::string_view what);

    // The port the user named, answering; null after saying why it cannot
    // be used and the fix.
    ports::Port *port();
    // The same, with its control register read into `control` (which says
    // whether the data lines are inputs); null after saying why not.
    ports::Port *portWithControl(std::uint8_t &control);

    // The calling thread in the real-time mode while what it returns lives,
    // where the system grants it.
    std::unique_ptr<acquisition::RealtimeMode> enterRealtime() { return m_enterRealtime(); }

private:
    sys::System &m_system;
    bool m_virtual;
    ports::PortId m_id;
    Sink &m_out;
    Sink &m_err;
    RealtimeEntry m_enterRealtime;
    std::unique_ptr<ports::Port> m_port;
};

// A generator run on the port, until its count or a stop request.
using Generate = std::function<GeneratorRun(ports::Port &port, const std::atomic<bool> *stop,
                                            DeadlineWaiter &waiter)>;

// What pulse and pattern do once their arguments are read: say what runs
// (the `banner` for the port's label), run it on the session's port, timed
// by the port's clock, until its count or Ctrl+C or SIGTERM, then print
// what it achieved (how many of `step` made, the `interval` achieved,
// whether it was kept within `tolerance`) and what went wrong; the exit
// status, 1 when the interval was not kept. With `realtime`, in the
// system's real-time mode.
int runGenerator(Session &session, const std::function<std::string(const std::string &)> &banner,
                 const Generate &generate, const char *step, const char *interval,
                 double tolerance, bool realtime = false);

// The same for `run` (runPulse, runPattern) with `options`, which get the
// stop request.
template <typename Options>
int runGenerator(Session &session, const std::function<std::string(const std::string &)> &banner,
                 Options options,
                 GeneratorRun (*run)(ports::Port &, const Options &, DeadlineWaiter &),
                 const char *step, const char *interval, double tolerance, bool realtime = false)
{
    const auto generate = [&](ports::Port &port, const std::atomic<bool> *stop,
                              DeadlineWaiter &waiter) {
        options.stop = stop;
        return run(port, options, waiter);
    };
    return runGenerator(session, banner, generate, step, interval, tolerance, realtime);
}

// Makes the system the tool runs on; null with a one-line reason when the
// options name none (a scenario that does not parse).
using SystemOpener =
    std::function<std::unique_ptr<sys::System>(const sys::Options &, std::string &error)>;

// How an option or operand shows in the usage line and the help, beyond
// its names, value name and description, which CLI11 keeps.
struct Shown {
    bool required = false;         // without brackets in the usage line; the verb checks it
    bool repeated = false;         // " ..." after it in the usage line
    bool helpOnly = false;         // a row in the help, not in the usage line
    bool valueAfterEquals = false; // a flag that may carry a value after '=' ("--virtual[=SCENARIO]")
    std::string missing;           // said when it ends the line without its value
};

// An option or operand that the verb needs, given once or (`repeated`) more.
inline Shown shownRequired(bool repeated = false)
{
    Shown shown;
    shown.required = true;
    shown.repeated = repeated;
    return shown;
}

inline Shown saidWhenMissing(std::string reason)
{
    Shown shown;
    shown.missing = std::move(reason);
    return shown;
}

// The tool's command line: CLI11's app with the tool's own options (--port
// and --virtual, also after the verb, --help, --version) and a subcommand
// for each verb. It reads the words, says a usage error one way, and runs
// the verb whose subcommand was given.
class Tool {
public:
    Tool(Sink &out, Sink &err, SystemOpener openSystem,
         RealtimeEntry enterRealtime = acquisition::enterRealtime);
    ~Tool();
    Tool(const Tool &) = delete;
    Tool &operator=(const Tool &) = delete;

    // A verb's subcommand: `summary` is its line in the tool's help, and
    // `details` its own help's text. Its CLI11 callback runs it: it checks
    // the values (throwing UsageError), then hands runVerb what runs.
    CLI::App &addVerb(const char *name, const char *summary, const char *details);
    // "--name VALUE" or "--name=VALUE"; given twice, the last one counts.
    CLI::Option &addValue(CLI::App &verb, const char *name, const char *valueName,
                          std::string help, std::optional<std::string> &value, Shown shown = {});
    // "--name" alone.
    CLI::Option &addFlag(CLI::App &verb, const char *name, std::string help, bool &given);
    // The words that are no option, in order.
    CLI::Option &addOperands(CLI::App &verb, const char *valueName, std::string help,
                             std::vector<std::string> &words, Shown shown = {});

    // Opens the system and the named port's session, and runs `run` on it:
    // the exit status is what it returns, or 1 when the output fails.
    void runVerb(const std::function<int(Session &session)> &run);

    // Reads the words after the program's name and runs the verb they name;
    // the exit status.
    int run(int argc, char **argv);

private:
    struct ToolError;

    std::string toolHelp() const;
    std::string verbHelp(const CLI::App &verb) const;
    CLI::Option &shown(CLI::Option &option, Shown shown);
    std::string usageOf(const CLI::App *verb) const;
    std::vector<std::string> synopsis(const CLI::App &app) const;
    std::vector<HelpRow> optionRows(const CLI::App &app) const;
    void checkToolOptions();
    std::string whyTheWordsFailed(const std::exception &failure,
                                  const std::vector<std::string> &words) const;
    const CLI::App *givenVerb() const;
    std::string helpAsked() const;
    int written(const std::string &text);
    int usageError(const std::string &reason, const CLI::App *verb);

    Sink &m_out;
    Sink &m_err;
    SystemOpener m_openSystem;
    RealtimeEntry m_enterRealtime;
    std::unique_ptr<CLI::App> m_app;
    CLI::Option *m_port = nullptr;
    CLI::Option *m_virtual = nullptr;
    CLI::Option *m_version = nullptr;
    std::vector<CLI::App *> m_verbs;
    std::map<const CLI::App *, std::string> m_details;
    std::map<const CLI::Option *, Shown> m_shown;
    ports::PortId m_portId = ports::PortId::lpt(1); // the last --port, LPT1 without one
    int m_status = kExitOk;
};

// --realtime on `verb`: the thread that reads or drives the port asks the
// system to run it in real time. The verb passes what it gets to
// applyRealtime on that thread.
CLI::Option &addRealtimeFlag(Tool &tool, CLI::App &verb, bool &given);

// When --realtime was `given`, the calling thread in the real-time mode
// until what this returns goes (null when not given). Where the system
// refuses, or grants less, one line on standard error says so, why, and
// how to allow it; the run goes on without, its exit status unchanged.
std::unique_ptr<acquisition::RealtimeMode> applyRealtime(Session &session, bool given);

class RecordFile;

// Begins the record that a verb writes to the file at `path` (--output,
// --log), before the port is touched; with no path, leaves `file` null.
// False, with the reason said, when the file cannot be begun.
bool beginRecord(Session &session, const std::string &path, std::unique_ptr<RecordFile> &file);

// Puts the record in the place of the file at `path`; false, with the
// reason said, when it failed, and then the old file stays.
bool commitRecord(Session &session, RecordFile &file, const std::string &path);

// The verbs, each in its file, in the order the help lists them.
void addListVerb(Tool &tool);
void addReadVerb(Tool &tool);
void addWriteVerb(Tool &tool);
void addWatchVerb(Tool &tool);
void addCountVerb(Tool &tool);
void addLatencyVerb(Tool &tool);
void addSelftestVerb(Tool &tool);
void addPulseVerb(Tool &tool);
void addPatternVerb(Tool &tool);
void addSendVerb(Tool &tool);
void addTriggersVerb(Tool &tool);

// The whole tool: reads the options and the verb, then runs it. Returns the
// exit status.
int runCli(int argc, char **argv, Sink &out, Sink &err, const SystemOpener &openSystem,
           const RealtimeEntry &enterRealtime = acquisition::enterRealtime);

} // namespace pinlamp::cli
