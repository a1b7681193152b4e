// watch: records the changes of the inputs over time.
#include "cli/commands/command.h"
#include "cli/commands/numbers.h"
#include "cli/formats/formats.h"
#include "cli/port/port.h"
#include "cli/commands/duration.h"
#include "cli/commands/stop_request.h"
#include "cli/engines/engines.h"
#include "platform/hex_text.h"

#include <charconv>
#include <cstdio>
#include <memory>

namespace pinlamp::cli {

namespace {

// Parses the arguments of watch by hand and runs the sampling loop on the session's port.
// kWatchCommand carries the help texts and parseWatch, which returns either an action holding the
// checked options or an empty one with the error text filled in. The action calls runWatch, which
// reads the control register, opens the record, passes sampler, writer and sink to watch(), then
// commits or flushes and prints the summary.
struct WatchOptions {
    WatchLimits limits;
    TraceFormat format = TraceFormat::Text;
    std::string output; // "" for standard output
};

// Names the port for the trace writer by the way it was chosen: by standard name, by base address
// in hex, or by device file.
std::string vcdTitle(const PortChoice &choice)
{
    switch (choice.kind) {
    case PortChoice::Kind::Standard: return standardName(choice.selector);
    case PortChoice::Kind::Base: return "port_" + hex(choice.base);
    // Drops the directories, so "/dev/parport1" becomes "parport1"; a name without a slash stays
    // whole, because npos + 1 is 0.
    case PortChoice::Kind::Device: return choice.device.substr(choice.device.find_last_of('/') + 1);
    }
    return "port";
}

std::string summary(const WatchResult &result)
{
    const double seconds = static_cast<double>(result.elapsedMicros) / 1e6;
    // Zero elapsed time gives a rate of 0 instead of a division by zero; 3000 samples in 1500000
    // microseconds give 2000 per second.
    const double rate = seconds > 0 ? static_cast<double>(result.samples) / seconds : 0.0;
    char timing[96];
    // snprintf cuts the text at the size of the buffer, so long numbers cannot run past its end.
    std::snprintf(timing, sizeof timing, " in %.3f s (%.0f samples per second), ", seconds, rate);
    return counted(result.samples, "sample") + timing + counted(result.changes, "change") +
           " recorded";
}

int runWatch(Session &session, const WatchOptions &options)
{
    // A null port ends the command with the failure status and no message from here.
    Port *port = session.port();
    if (!port)
        return kExitFailure;
    std::uint8_t control = 0;
    // The direction of the data lines has to be known before the sampler and the list of watched
    // lines are made, as both depend on it.
    if (!port->read(REG_CONTROL, control)) {
        session.portFailed(*port, "cannot be read");
        return kExitFailure;
    }
    const bool dataInputs = dataLinesAreInputs(control);

    std::unique_ptr<RecordFile> file;
    // With no output name file stays null, and that null is what selects standard output further
    // down. A file that cannot be created ends the command before any sample is taken.
    if (!options.output.empty()) {
        std::string error;
        file = RecordFile::create(options.output, error);
        if (!file) {
            session.error("cannot create " + options.output + ": " + error);
            return kExitFailure;
        }
    }
    // Refers to *file or to the session's output, so file must stay in place for as long as the
    // writer and the loop use the sink.
    Sink &sink = file ? *file : session.out();
    const auto writer = makeTraceWriter(options.format, sink, vcdTitle(session.choice()));
    PortSampler sampler(*port, dataInputs);

    // Its flag is what the loop gets to learn of a stop, so it must exist before watch() and
    // outlive it.
    StopRequest stop;
    const WatchResult result = watch(sampler, watchedLines(dataInputs), *writer, sink,
                                     options.limits, stop.flag());
    int status = kExitOk;
    // No return here: the record taken so far is still committed and the summary printed, but the
    // status stays a failure.
    if (result.portFailed) {
        session.portFailed(*port, "stopped answering");
        status = kExitFailure;
    }
    // A signal ends the loop too, so the record reaches its place then.
    if (!(file ? file->commit() : sink.flush())) {
        // sink is the same object that was committed or flushed, so its failure text fits both
        // cases; only the name in the message differs.
        session.error("cannot write " + (options.output.empty() ? "the output" : options.output) +
                      ": " + sink.failure());
        status = kExitFailure;
    }
    session.error(summary(result));
    stop.finished();
    return status;
}

// Walks the words once and stops at the first error. An option given twice keeps its last value:
// "--count 5 --count 9" stops after 9 changes.
Action parseWatch(const Arguments &arguments, std::string &error)
{
    // Shared, because the returned action outlives this call and may be copied; the copies use the
    // same options.
    auto options = std::make_shared<WatchOptions>();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view name = arguments[i];
        std::string_view value;
        bool hasValue = false;
        // rfind from position 0 can match only at the start, so this tests for the prefix "--".
        // "--for=10s" has its first '=' at 5 and splits into "--for" and "10s"; later '=' signs
        // stay in the value.
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != name.npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        // Tested before a value is looked for, so an unknown last word is reported as unknown and
        // not as lacking a value.
        const bool known = name == "--for" || name == "--count" || name == "--interval" ||
                           name == "--format" || name == "--output";
        if (!known) {
            error = "watch does not take '" + std::string(arguments[i]) + "'";
            return {};
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                error = std::string(name) + " needs a value";
                return {};
            }
            // Moves i on, so the loop does not take the value for an option. The next word is used
            // whatever it looks like: in "--for --count" the duration is "--count", which then
            // fails to parse.
            value = arguments[++i];
        }
        // Sets the error and returns the empty action in one step, so that a branch can end with
        // "return bad(...)".
        const auto bad = [&](const char *what) {
            error = std::string(name) + " takes " + what + ", not '" + std::string(value) + "'";
            return Action{};
        };
        if (name == "--for") {
            options->limits.durationMicros = parseDurationMicros(value);
            if (!options->limits.durationMicros) {
                error = durationError(name, value, "10s, 500ms or 250us");
                return {};
            }
        } else if (name == "--interval") {
            const auto interval = parseDurationMicros(value);
            if (!interval) {
                error = durationError(name, value, "10ms or 250us");
                return {};
            }
            options->limits.intervalMicros = *interval;
        } else if (name == "--count") {
            options->limits.changes = parseCount(value);
            if (!options->limits.changes)
                return bad("a number of changes, 1 or more");
        } else if (name == "--format") {
            const auto format = parseTraceFormat(value);
            if (!format)
                return bad("text, csv or vcd");
            options->format = *format;
        } else {
            // Only --output gets here, as the test of known names has refused anything else. An
            // empty name is refused because it would mean standard output.
            if (value.empty())
                return bad("a file name");
            options->output = std::string(value);
        }
    }
    return [options](Session &session) { return runWatch(session, *options); };
}

} // namespace

// A const at namespace scope is local to its source file unless declared extern; with it other
// sources can refer to the command. The values fill the members by position, so their order
// matters.
extern const Command kWatchCommand{
    "watch",
    "[--for DURATION] [--count N] [--interval DURATION] [--format text|csv|vcd] [--output FILE]",
    "records the changes of the inputs over time",
    "Samples the inputs (the five status lines, and the eight data lines when the\n"
    "port is in input mode) as fast as the port allows, or every --interval, and\n"
    "records only changes, each with its time in microseconds from the start.\n"
    "Ctrl+C or SIGTERM ends the watch with the record complete. At the end a\n"
    "summary goes to standard error: samples taken, samples per second, changes.\n"
    "\n"
    "  --for DURATION       stop after this long (10s, 500ms, 250us, 1.5m, 1h)\n"
    "  --count N            stop after N changes\n"
    "  --interval DURATION  one sample per DURATION instead of as fast as possible\n"
    "  --format FORMAT      text (the default): the time, then line=High|Low for what\n"
    "                       changed (every line on the first row);\n"
    "                       csv: a header row, then a row of levels (1 or 0) at the\n"
    "                       start and at each change;\n"
    "                       vcd: a Value Change Dump with one wire per line, for\n"
    "                       waveform viewers such as GTKWave and PulseView\n"
    "  --output FILE        write the record to FILE instead of standard output;\n"
    "                       FILE is replaced when the watch ends, and kept as it\n"
    "                       was when the record cannot be written whole\n",
    parseWatch,
};

} // namespace pinlamp::cli
