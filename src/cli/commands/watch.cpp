// watch: records the changes of the inputs over time.
#include "cli/commands/common.h"
#include "cli/commands/stop_request.h"
#include "cli/engines/watch_loop.h"
#include "cli/formats/record_file.h"
#include "ports/hex_text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

namespace pinlamp::cli {

namespace {

// Checks the words given to the watch verb, samples the port until a limit or a stop ends the
// loop, and puts the record in its place. The callback from addWatchVerb has checkedOptions turn
// WatchWords into WatchOptions, and a wrong value throws there, before runVerb is called. runWatch
// then needs its steps in order: port, record, writer and stop request come before watch(), and
// the commit or flush comes before the summary, which has to know whether the record was written.
struct WatchOptions {
    WatchLimits limits;
    TraceFormat format = TraceFormat::Text;
    std::string output; // "" for standard output
    bool realtime = false;
};

std::string vcdTitle(const ports::PortId &id)
{
    switch (id.kind()) {
    case ports::PortId::Kind::Standard: return id.standard()->name;
    case ports::PortId::Kind::Base: return "port_" + hex(id.base());
    case ports::PortId::Kind::Device:
        // Keeps what follows the last slash: in "/dev/parport0" that slash is at 4, so substr(5)
        // gives "parport0". Without a slash find_last_of returns npos, adding 1 wraps it to 0, and
        // the whole path stays.
        return id.devicePath().substr(id.devicePath().find_last_of('/') + 1);
    }
    // Reached when the kind matches none of the three cases, so the title is not empty even then.
    return "port";
}

// What the watch took and what of it reached the record: `written` is
// false when the record failed, and then only the changes that went out
// before are said to be recorded.
std::string summary(const WatchResult &result, bool written)
{
    const double seconds = static_cast<double>(result.elapsedMicros) / 1e6;
    // A watch that ended within the first microsecond has no measurable length; the test avoids
    // dividing by zero and prints a rate of 0. Otherwise 50000 samples in 2500000 microseconds
    // give 2.5 s and 20000 per second.
    const double rate = seconds > 0 ? static_cast<double>(result.samples) / seconds : 0.0;
    char timing[96];
    std::snprintf(timing, sizeof timing, " in %.3f s (%.0f samples per second), ", seconds, rate);
    const std::string taken = counted(result.samples, "sample") + timing;
    const std::string unseen = "; " + unseenText(result.unseen, result.elapsedMicros,
                                                 result.resolutionMicros);
    if (written)
        return taken + counted(result.changes, "change") + " recorded" + unseen;
    // The smaller number is printed so that the text cannot claim more changes written than seen:
    // with 5 written and 4 changes it says 4.
    return taken + counted(result.changes, "change") + " seen, " +
           std::to_string(std::min(result.written, result.changes)) +
           " of them written before the output failed" + unseen;
}

// Returns early only while nothing has been sampled. Once watch() has run, a failure just sets the
// status, so the record and the summary still go out.
int runWatch(Session &session, const WatchOptions &options)
{
    std::uint8_t control = 0;
    ports::Port *port = session.portWithControl(control);
    if (!port)
        return kExitFailure;
    // Decided once from the control value read at the start; the set of watched lines stays the
    // same for the whole watch.
    const bool dataInputs = dataLinesAreInputs(control);

    std::unique_ptr<RecordFile> file;
    if (!beginRecord(session, options.output, file))
        return kExitFailure;
    // A null file means standard output. The sink is a reference into file or the session, and
    // file is declared before the writer, so it is destroyed after it.
    Sink &sink = file ? *file : session.out();
    const auto writer = makeTraceWriter(options.format, sink, vcdTitle(session.portId()));
    StopRequest stop;
    // A copy, because options is const and the realtime limit below must tell what was really
    // entered, not what was asked for.
    WatchLimits limits = options.limits;
    const auto mode = applyRealtime(session, options.realtime);
    limits.realtime = mode && mode->entered();
    const WatchResult result =
        watch(*port, watchedLines(dataInputs), *writer, sink, limits, stop.flag());
    int status = kExitOk;
    // What was sampled before the port stopped answering is still worth keeping, so this goes on
    // to the commit with the failure noted in the status.
    if (result.portFailed) {
        session.portFailed(*port, "stopped answering");
        status = kExitFailure;
    }
    // A signal ends the loop too, so the record reaches its place then. A
    // failed standard output is said once, where the tool ends.
    const bool written = file ? commitRecord(session, *file, options.output) : sink.flush();
    // Only a failed file changes the status here; a failed standard output just changes the
    // wording of the summary.
    if (!written && file)
        status = kExitFailure;
    // Goes through error() even on success, which keeps the summary out of a record written to
    // standard output.
    session.error(summary(result, written));
    stop.finished();
    return status;
}

// The option texts as typed. An optional tells an option that was left out from one given as an
// empty string, which --output must refuse.
struct WatchWords {
    std::optional<std::string> duration;
    std::optional<std::string> count;
    std::optional<std::string> interval;
    std::optional<std::string> format;
    std::optional<std::string> output;
    bool realtime = false;
};

// Converts the texts that are present and leaves the defaults for the others. Throws UsageError at
// the first wrong one, in the order of the tests below, not in the order typed.
WatchOptions checkedOptions(const WatchWords &words)
{
    WatchOptions options;
    // Builds the error and leaves the throwing to the caller. For "--count", "x" and "a number" it
    // reads: --count takes a number, not 'x'.
    const auto bad = [](const char *option, const std::string &value, const char *what) {
        return UsageError(std::string(option) + " takes " + what + ", not '" + value + "'");
    };
    if (words.duration) {
        options.limits.durationMicros = parseDurationMicros(*words.duration);
        if (!options.limits.durationMicros)
            throw UsageError(durationError("--for", *words.duration, "10s, 500ms or 250us"));
    }
    if (words.count) {
        options.limits.changes = parseCount(*words.count);
        if (!options.limits.changes)
            throw bad("--count", *words.count, "a number of changes, 1 or more");
    }
    if (words.interval) {
        // Goes through a local because intervalMicros takes a plain number, while durationMicros
        // above can itself hold the empty result.
        const auto interval = parseDurationMicros(*words.interval);
        if (!interval)
            throw UsageError(durationError("--interval", *words.interval, "10ms or 250us"));
        options.limits.intervalMicros = *interval;
    }
    if (words.format) {
        const auto format = parseTraceFormat(*words.format);
        if (!format)
            throw bad("--format", *words.format, "text, csv or vcd");
        options.format = *format;
    }
    if (words.output) {
        // An empty name would otherwise select standard output, since that is what an empty output
        // means in WatchOptions.
        if (words.output->empty())
            throw bad("--output", *words.output, "a file name");
        options.output = *words.output;
    }
    options.realtime = words.realtime;
    return options;
}

} // namespace

void addWatchVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "watch", "records the changes of the inputs over time",
        "Samples the inputs (the five status lines, and the eight data lines when the\n"
        "port is in input mode) as fast as the port allows, or every --interval, and\n"
        "records only changes, each with its time in microseconds from the start.\n"
        "Ctrl+C or SIGTERM ends the watch with the record complete. At the end a\n"
        "summary goes to standard error: samples taken, samples per second, changes.\n");
    // Shared with the callback, which runs after this function has returned; addValue is given the
    // fields themselves, so they must stay alive until then.
    auto words = std::make_shared<WatchWords>();
    tool.addValue(verb, "--for", "DURATION", "stop after this long (10s, 500ms, 250us, 1.5m, 1h)",
                  words->duration);
    tool.addValue(verb, "--count", "N", "stop after N changes", words->count);
    tool.addValue(verb, "--interval", "DURATION",
                  "one sample per DURATION instead of as fast as possible", words->interval);
    tool.addValue(verb, "--format", "text|csv|vcd",
                  "text (the default): the time, then line=High|Low\n"
                  "for what changed (every line on the first row);\n"
                  "csv: a header row, then a row of levels (1 or 0)\n"
                  "at the start and at each change;\n"
                  "vcd: a Value Change Dump with one wire per line,\n"
                  "for waveform viewers such as GTKWave and PulseView",
                  words->format);
    tool.addValue(verb, "--output", "FILE",
                  "write the record to FILE instead of standard output;\n"
                  "FILE is replaced when the watch ends, and kept as it\n"
                  "was when the record cannot be written whole",
                  words->output);
    addRealtimeFlag(tool, verb, words->realtime);
    verb.callback([&tool, words] {
        const WatchOptions options = checkedOptions(*words);
        // Borrows the local options by reference, so runVerb has to call this before it returns.
        tool.runVerb([&](Session &session) { return runWatch(session, options); });
    });
}

} // namespace pinlamp::cli
