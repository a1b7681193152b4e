// triggers: records the event codes that arrive on the data lines, and
// matches them against what was meant to be sent.
#include "cli/commands/common.h"
#include "acquisition/acquisition.h"
#include "cli/commands/send_plan.h"
#include "cli/commands/stop_request.h"
#include "cli/commands/trigger_report.h"
#include "cli/engines/data_inputs.h"
#include "cli/engines/port_restorer.h"
#include "cli/engines/trigger_receiver.h"
#include "cli/formats/record_file.h"
#include "ports/hex_text.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <new>

namespace pinlamp::cli {

namespace {

// The checked form of the command line, filled by checkedOptions and read by runTriggers. An empty
// output or expectPath means that the option was not given, which works because empty file names
// are refused; plan counts only when from is set.
struct TriggerOptions {
    ReceiveLimits limits;
    CodeSettings settings;
    TriggerFormat format = TriggerFormat::Text;
    std::string output;
    std::string expectPath;
    // A mask of code flags, tested against the flags seen in the whole recording; 0 lets each of
    // them pass.
    unsigned failOn = 0;
    bool failOnIncomplete = false; // --fail-on incomplete
    bool verbose = false;
    bool realtime = false;
    std::optional<ports::PortId> from;
    SendPlan plan;
};

// Refused means that the user has already been told why, while PortFailed leaves the message to
// runTriggers.
enum class TurnAround { Done, Refused, PortFailed };

// A port that cannot receive is refused with why and the fix: never a
// record of what it writes itself.
TurnAround turnAround(Session &session, ports::Port &port, const PortRestorer &saved)
{
    // The data and control values passed on are those the restorer saved, so it must have read the
    // port before this call.
    const DataInputs inputs = makeDataInputs(port, saved.data(), saved.control());
    switch (inputs.verdict) {
    case DataInputsVerdict::Inputs: return TurnAround::Done;
    case DataInputsVerdict::PortFailed: return TurnAround::PortFailed;
    case DataInputsVerdict::EcrMode:
        session.error(port.label() + " cannot receive: its extended control register (" +
                      hexByte(inputs.ecr) + ") is in " + inputs.modeName +
                      " mode, whose data lines cannot be turned into inputs; set the port to "
                      "PS/2 (bidirectional) or EPP mode in the BIOS setup");
        return TurnAround::Refused;
    case DataInputsVerdict::LatchReadBack:
        session.error(port.label() +
                      " cannot receive: its data lines read back what the port writes, so it "
                      "cannot make them inputs (an output-only port, or one in standard/SPP "
                      "mode); set it to PS/2, bidirectional, EPP or ECP+EPP mode in the BIOS "
                      "setup, or record on another port");
        return TurnAround::Refused;
    }
    // Reached only by a verdict outside the cases above. It counts as a failed port, so that no
    // recording starts on lines that may not be inputs.
    return TurnAround::PortFailed;
}

// Takes the name of a standard port, else the base address, else a plain word for ids that have
// neither. vcd later turns characters other than letters and digits into underscores.
std::string vcdTitle(const ports::PortId &id)
{
    if (id.standard())
        return id.standard()->name;
    return id.kind() == ports::PortId::Kind::Base ? "port_" + hex(id.base()) : "port";
}

// The order matters: check the arguments, open the ports, begin the file, save the ports' state,
// turn the lines round, record, put the ports back, match and write. Up to the recording a failure
// returns at once; after it a failure sets status and goes on, so that the codes already received
// are still written.
int runTriggers(Session &session, const TriggerOptions &options)
{
    // One port cannot do both, since recording needs its data lines as inputs and sending drives
    // them. The check stands here and not in checkedOptions because the recording port is known
    // from the session.
    if (options.from && *options.from == session.portId()) {
        session.error("--from names the port that records (" + session.portId().text() +
                      "): send on another one");
        return kExitBadArguments;
    }
    // A file that cannot be read as expected codes is bad input, as a bad
    // codes:FILE is, and it is said before any port is touched.
    std::vector<ExpectedCode> expected;
    if (!options.expectPath.empty()) {
        std::ifstream file(options.expectPath, std::ios::binary);
        std::string error;
        if (!file) {
            session.error("--expect " + options.expectPath + ": the file cannot be opened");
            return kExitBadArguments;
        }
        if (!readExpectedCodes(file, expected, error)) {
            session.error("--expect " + options.expectPath + ": " + error);
            return kExitBadArguments;
        }
    }
    ports::Port *port = session.port();
    if (!port)
        return kExitFailure;

    // Declared before the restorer and the sender that work on it, so it is destroyed after them
    // on each way out of the function.
    std::unique_ptr<ports::Port> sendPort;
    if (options.from) {
        ports::Opened opened = session.system().openPort(*options.from);
        if (!opened.port) {
            session.error(opened.failure.text());
            return kExitFailure;
        }
        if (!sys::adapterAnswers(*opened.port)) {
            session.error("no port answers at " + options.from->describe());
            return kExitFailure;
        }
        sendPort = std::move(opened.port);
    }

    // The file is begun before the restorers are made and the lines turned round, so a failure
    // here returns with no such change to undo. If file stays null, the record goes to
    // session.out().
    std::unique_ptr<RecordFile> file;
    if (!beginRecord(session, options.output, file))
        return kExitFailure;

    // Has to read the port before turnAround does its work; made later, it would save the changed
    // state and put that back at the end.
    PortRestorer restorer(*port);
    if (!restorer.saved()) {
        session.portFailed(*port, "cannot be read");
        return kExitFailure;
    }
    std::optional<PortRestorer> sendRestorer;
    if (sendPort) {
        sendRestorer.emplace(*sendPort);
        // The sending lines go to 0 before the recording starts, so that a value left on them does
        // not show up as a code at the start.
        if (!sendRestorer->saved() || !sendRestorer->driveDataZero()) {
            session.portFailed(*sendPort, "cannot be written");
            return kExitFailure;
        }
    }
    switch (turnAround(session, *port, restorer)) {
    case TurnAround::Done: break;
    case TurnAround::Refused: return kExitFailure;
    case TurnAround::PortFailed: session.portFailed(*port, "stopped answering"); return kExitFailure;
    }

    // Its flags serve the recording and then the match, so one object has to live through both.
    StopRequest stop;
    // An interval's sleeps, and a sender's waits, wake on time.
    acquisition::tightenTimerSlack();
    CodeDetector detector(options.settings);
    std::optional<CodeSender> sender;
    // The sender reads the time from the recording port and not from its own, which puts writes
    // and onsets on one clock and lets latencies subtract them.
    if (sendPort)
        sender.emplace(*sendPort, options.plan, [&port] { return port->micros(); });
    // A copy, because options is const and receiveCodes has to be told whether realtime was in
    // fact entered, not whether it was asked for.
    ReceiveLimits limits = options.limits;
    const auto mode = applyRealtime(session, options.realtime);
    limits.realtime = mode && mode->entered();
    const ReceiveResult result =
        receiveCodes(*port, detector, limits, stop.flag(), sender ? &*sender : nullptr);
    int status = kExitOk;
    // The two failures are checked apart, so that both can be reported in one run. Neither
    // returns, and the codes received up to then go on to the report.
    if (result.portFailed) {
        session.portFailed(*port, "stopped answering");
        status = kExitFailure;
    }
    if (result.senderFailed) {
        session.portFailed(*sendPort, "stopped answering");
        status = kExitFailure;
    }
    // A port that stopped answering is not written to again. The sending port is put back first,
    // while the lines of the recording port are still inputs.
    if (sendRestorer && !result.senderFailed && !sendRestorer->restore()) {
        session.error(notPutBackText(sendPort->label()));
        status = kExitFailure;
    }
    if (!result.portFailed && !restorer.restore()) {
        session.error(notPutBackText(port->label()));
        status = kExitFailure;
    }

    // A stop that ended the record is spent: the one after it stops the
    // match. A match that is stopped, or finds no memory, leaves the record
    // to be written whole without it.
    const std::atomic<bool> &matchStop = stop.requested() ? stop.secondFlag() : stop.flag();
    std::optional<MatchResult> match;
    std::vector<std::optional<std::int64_t>> arrival;
    try {
        if (sender) {
            std::vector<ExpectedCode> sent;
            // Writes are timed on the port's clock, but onsets count from the detector's
            // firstMicros. Taking that off gives both one zero: with firstMicros at 10000, a write
            // at 10400 becomes 400.
            for (const SentCode &each : sender->sent())
                sent.push_back({each.value, each.micros - detector.firstMicros()});
            match = matchCodes(sent, detector.codes(), &matchStop);
            // Latencies are worked out from the pairs of the match, so a stopped match gives none
            // and arrival stays empty.
            if (!match->stopped)
                arrival = latencies(*match, sent, detector.codes());
        } else if (!options.expectPath.empty()) {
            // The times from the file are passed as they were read, without firstMicros taken off,
            // and the report names their distance from the codes offset and not latency.
            match = matchCodes(expected, detector.codes(), &matchStop);
        }
        if (match && match->stopped)
            session.error("the match was stopped before it ended: the record holds the codes "
                          "without it");
    } catch (const std::bad_alloc &) {
        // Memory can run out while the sent list is built, in the match or in latencies, so match
        // may be empty or hold a finished result. emplace replaces either with a fresh one marked
        // as stopped, and the code below needs just one test for both cases.
        match.emplace().stopped = true;
        arrival.clear();
        session.error("the match needs more memory than the system gives: the record holds "
                      "the codes without it");
    }
    const bool matchStopped = match && match->stopped;
    if (matchStopped)
        status = kExitFailure;
    // The record points at locals of this function and does not own them, so it must not outlive
    // the call.
    TriggerRecord record;
    record.detector = &detector;
    record.elapsedMicros = result.elapsedMicros;
    // The result of a stopped match is kept out of the report. matchStopped still passes on that
    // one was asked for, which JSON shows as null.
    record.match = match && !matchStopped ? &*match : nullptr;
    record.matchStopped = matchStopped;
    // Set whenever there is a sender, even when arrival is empty after a stopped match; the
    // latency column then stays, with no values in it.
    record.latencies = sender ? &arrival : nullptr;
    record.verbose = options.verbose;
    record.title = vcdTitle(session.portId());
    record.unseen = &result.unseen;
    record.resolutionMicros = result.resolutionMicros;
    record.minWidthMicros = options.settings.minWidthMicros;

    Sink &sink = file ? *file : session.out();
    sink.write(triggerReport(record, options.format));
    // A file is committed after the whole report has gone into it, which is what lets the old FILE
    // stay as it was when writing fails. Standard output is just flushed.
    const bool written = file ? commitRecord(session, *file, options.output) : sink.flush();
    if (!written && file)
        status = kExitFailure;
    // Text and JSON carry the match and the completeness inside the record. CSV and VCD do not, so
    // for those two both are told through session.error below.
    const bool inRecord =
        options.format == TriggerFormat::Text || options.format == TriggerFormat::JsonObject;
    if (record.match && !inRecord)
        session.error(triggerMatchText(*match, sender.has_value()));
    session.error(triggerSummary(record));

    // The record is already written at this point, so a match that is not clean changes just the
    // exit status.
    if (match && !match->clean())
        status = kExitFailure;
    unsigned seen = 0;
    for (const TriggerCode &each : detector.codes())
        seen |= each.flags;
    if (!record.complete()) {
        // An incomplete record does not change the exit status by itself; it takes --fail-on
        // incomplete to make it a failure.
        if (options.failOnIncomplete)
            status = kExitFailure;
        if (!inRecord)
            session.error(incompleteText(record));
    }
    // Flags count when they were both seen and asked for: with short and held seen, and short and
    // repeat asked for, the message names short.
    if (seen & options.failOn) {
        session.error("flagged codes: " + [&] {
            std::string names;
            for (const char *name : triggerFlagNames(seen & options.failOn))
                names += (names.empty() ? "" : ", ") + std::string(name);
            return names;
        }());
        status = kExitFailure;
    }
    stop.finished();
    return status;
}

// The words as they were typed. The optionals tell an option that was left out from one given an
// empty text, which checkedOptions refuses for file names.
struct TriggerWords {
    std::optional<std::string> duration, count, interval, settle, minWidth, minGap, format, output,
        expect, failOn, from;
    bool verbose = false;
    bool realtime = false;
    SendWords send;
};

// A missing option returns the fallback unchecked, so 0 can mean not given even where a typed 0 is
// refused, as with --interval. A text that does not parse throws a UsageError that names the
// option and shows the examples.
std::int64_t durationOption(const char *option, const std::optional<std::string> &text,
                            std::int64_t fallback, const char *examples, bool zeroAllowed)
{
    if (!text)
        return fallback;
    const auto value = parseDurationMicros(*text);
    if (!value || (!zeroAllowed && *value == 0))
        throw UsageError(durationError(option, *text, examples));
    return static_cast<std::int64_t>(*value);
}

// Needs no Session and throws UsageError at the first word it cannot take. The fallbacks for
// --settle, --min-width and --min-gap have to agree with the defaults named in the help of
// addTriggersVerb: 50us, 1ms and 1ms.
TriggerOptions checkedOptions(const TriggerWords &words)
{
    TriggerOptions options;
    // Without --for the limit keeps the value that ReceiveLimits starts with, so the fallback of 0
    // passed here does not come into play.
    if (words.duration)
        options.limits.durationMicros = durationOption("--for", words.duration, 0, "10s, 500ms or 250us", false);
    if (words.count) {
        options.limits.codes = parseCount(*words.count);
        if (!options.limits.codes)
            throw UsageError("--count takes a number of codes, 1 or more, not '" + *words.count + "'");
    }
    // 0 is what a missing --interval leaves, and stands for sampling as fast as the port allows.
    options.limits.intervalMicros = durationOption("--interval", words.interval, 0, "10us or 1ms", false);
    options.settings.settleMicros = durationOption("--settle", words.settle, 50, "50us or 0.2ms", true);
    options.settings.minWidthMicros = durationOption("--min-width", words.minWidth, 1000, "1ms or 488us", true);
    options.settings.minGapMicros = durationOption("--min-gap", words.minGap, 1000, "1ms or 488us", true);
    if (words.format) {
        const auto format = parseTriggerFormat(*words.format);
        if (!format)
            throw UsageError("--format takes text, csv, json or vcd, not '" + *words.format + "'");
        options.format = *format;
    }
    if (words.output) {
        if (words.output->empty())
            throw UsageError("--output takes a file name, not ''");
        options.output = *words.output;
    }
    if (words.expect) {
        if (words.expect->empty())
            throw UsageError("--expect takes a file name, not ''");
        options.expectPath = *words.expect;
    }
    if (words.failOn) {
        // "incomplete" is no code's flag but the record's.
        std::string list;
        std::string_view rest = *words.failOn;
        // Takes one word per round, up to the next comma or the end, and stops once the word is
        // all that is left. From short,incomplete,held it sets failOnIncomplete and leaves
        // short,held in list for parseTriggerFlags.
        for (;;) {
            const std::string_view word = rest.substr(0, rest.find(','));
            if (word == "incomplete")
                options.failOnIncomplete = true;
            else
                list += (list.empty() ? "" : ",") + std::string(word);
            if (word.size() == rest.size())
                break;
            rest.remove_prefix(word.size() + 1);
        }
        // With incomplete as the one word, list is empty and the mask is 0 without asking the
        // parser. An empty --fail-on leaves failOnIncomplete false, so it still goes to
        // parseTriggerFlags.
        const auto flags = list.empty() && options.failOnIncomplete ? std::optional<unsigned>(0)
                                                                    : parseTriggerFlags(list);
        if (!flags)
            throw UsageError("--fail-on takes flags from short, no-zero, repeat, held, at-start "
                             "and incomplete, joined by commas, not '" + *words.failOn + "'");
        options.failOn = *flags;
    }
    options.verbose = words.verbose;
    options.realtime = words.realtime;
    if (words.from) {
        std::string error;
        options.from = ports::parsePortId(*words.from, error);
        if (!options.from)
            throw UsageError("--from " + *words.from + ": " + error);
        // A run makes one match, so the codes to match against come either from the file or from
        // the sender.
        if (words.expect)
            throw UsageError("--from matches against what it sends: it takes no --expect");
        options.plan = checkedSendPlan(words.send);
    } else if (words.send.any()) {
        // Without a port to send on these options would have no effect, so they are refused
        // instead of being passed over.
        throw UsageError("CODEs, --sweep, --width, --gap and --repeat go with --from PORT");
    }
    return options;
}

} // namespace

void addTriggersVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "triggers", "records the event codes that arrive on the data lines",
        "Turns the data lines into inputs and samples them as fast as the port allows,\n"
        "or every --interval, until --for, --count codes, or Ctrl+C or SIGTERM; the\n"
        "record is complete at every end. A code is a value other than 0 held for at\n"
        "least --settle; a value held for less is a transition (bits not changing at\n"
        "once). Each code has its onset, width and gap in microseconds, the sampling\n"
        "uncertainty, and its flags: short (narrower than --min-width), no-zero (no 0\n"
        "since the code before), repeat (the value before again after a 0 shorter\n"
        "than --min-gap), held (still on at the end), at-start (on before the start).\n"
        "A port whose data lines cannot be inputs is refused with exit status 1.\n"
        "With --expect FILE or --from PORT, the codes are matched against what was\n"
        "sent; anything missing, extra or wrong, or a flag that --fail-on names, ends\n"
        "with exit status 1.\n");
    // The words are filled when the command line is parsed, after this function has returned. The
    // callback holds a copy of the shared pointer, which keeps them alive until then.
    auto words = std::make_shared<TriggerWords>();
    tool.addValue(verb, "--for", "DURATION", "stop after this long (10s, 500ms, 1.5m, 1h)", words->duration);
    tool.addValue(verb, "--count", "N", "stop once N codes have ended", words->count);
    tool.addValue(verb, "--interval", "DURATION",
                  "one sample per DURATION instead of as fast as possible", words->interval);
    tool.addValue(verb, "--settle", "DURATION", "the least a code is held (50us)", words->settle);
    tool.addValue(verb, "--min-width", "DURATION",
                  "narrower codes are flagged short (1ms); give your\n"
                  "amplifier's sample period (488us at 2048 Hz)",
                  words->minWidth);
    tool.addValue(verb, "--min-gap", "DURATION",
                  "an equal code after a shorter 0 is flagged repeat (1ms)", words->minGap);
    tool.addValue(verb, "--format", "text|csv|json|vcd",
                  "text (the default): a table of the codes, the\n"
                  "transitions, each value's widths and the match;\n"
                  "csv: a header row, then a row for each code;\n"
                  "json: one object (codes, transitions, per_value,\n"
                  "summary, match);\n"
                  "vcd: a Value Change Dump of the codes, a wire for\n"
                  "each data line, d0 to d7",
                  words->format);
    tool.addValue(verb, "--output", "FILE",
                  "write the record to FILE instead of standard output;\n"
                  "FILE is replaced when the record ends, and kept as it\n"
                  "was when the record cannot be written whole",
                  words->output);
    tool.addValue(verb, "--expect", "FILE",
                  "match against FILE: a CSV whose header names code\n"
                  "and time_us, time_ms or time_s (the log that send writes)",
                  words->expect);
    tool.addValue(verb, "--fail-on", "FLAGS",
                  "exit 1 when a code has one of these flags (short,repeat);\n"
                  "incomplete: when the port went unread for longer\n"
                  "than --min-width, so that a code may have been missed",
                  words->failOn);
    tool.addFlag(verb, "--verbose", "list each transition with its value and length", words->verbose);
    addRealtimeFlag(tool, verb, words->realtime);
    tool.addValue(verb, "--from", "PORT",
                  "send on PORT while recording, on one clock, with the\n"
                  "CODEs and timing options below, and tell each code's\n"
                  "latency_us from the write's return to its arrival",
                  words->from);
    addSendOptions(tool, verb, words->send);
    // The options are checked before runVerb hands over a Session, so a usage error comes before
    // runTriggers asks for a port. tool is captured by reference and has to outlive the verb.
    verb.callback([&tool, words] {
        const TriggerOptions options = checkedOptions(*words);
        tool.runVerb([&](Session &session) { return runTriggers(session, options); });
    });
}

} // namespace pinlamp::cli
