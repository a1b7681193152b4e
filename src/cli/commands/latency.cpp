// latency: whether this PC keeps time on this port: how late its wake-ups
// come, how long a write takes, and with a loopback plug how soon a written
// level reads back.
#include "cli/commands/common.h"
#include "cli/commands/machine_name.h"
#include "cli/commands/stop_request.h"
#include "cli/engines/latency.h"
#include "cli/engines/port_restorer.h"
#include "cli/formats/lines.h"
#include "pinout/pinout.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace pinlamp::cli {

namespace {

enum class LatencyFormat { Text, Json, Csv };

// What one run needs: `options` goes to measureLatency, the rest steers this command. The 20 us
// limit stands unless --limit replaces it, while checkedLatency sets the duration and the period
// in any case.
struct LatencyCheck {
    LatencyOptions options;
    Nanoseconds limit{std::chrono::microseconds(20)};
    bool yes = false;
    bool realtime = false;
    LatencyFormat format = LatencyFormat::Text;
};

// One decimal for the text and CSV figures: 12.34 gives "12.3". snprintf cuts a longer result to
// the buffer instead of running past it.
std::string micros(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The same one decimal, kept as a number for the JSON: 12.34 becomes 123.4, rounds to 123 and
// comes back as 12.3.
double roundedMicros(double value) { return std::round(value * 10) / 10; }

// A limit as given, to the nanosecond: "20.0", "1.9", "0.25".
std::string limitMicros(Nanoseconds limit)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(limit.count()) / 1000.0);
    std::string shown = text;
    // Drops closing zeros but keeps one digit after the point: 20000 ns prints as "20.000" and
    // stops at "20.0", 1900 ns goes from "1.900" to "1.9". "%.3f" puts a point in the text, which
    // is what ends the loop.
    while (shown.back() == '0' && shown[shown.size() - 2] != '.')
        shown.pop_back();
    return shown;
}

// The system the figures were taken on, for the methods: "Linux
// 6.1.0-13-amd64 (x86_64)".
std::string machine(bool isVirtual)
{
    if (isVirtual)
        return "the virtual PC";
    return machineName();
}

// Names a histogram range by its index in kHistogramEdges, which must be below the table's size.
// An edge is the lower bound of its own range and the upper bound of the one before, so the last
// range has no upper bound and gets a "+". The cast drops any fraction of an edge.
std::string histogramLabel(std::size_t range)
{
    const auto edge = [](double value) { return std::to_string(static_cast<long long>(value)); };
    if (range + 1 == kHistogramEdges.size())
        return edge(kHistogramEdges[range]) + "+";
    return edge(kHistogramEdges[range]) + "-" + edge(kHistogramEdges[range + 1]);
}

// One row of the report. `stats` points into the LatencyRun and owns nothing. `name` has to end in
// a three-character unit such as "_us", because csv() cuts that many characters off.
struct Measure {
    const char *name; // as the JSON names it
    const char *said; // as the text says it
    const LatencyStats *stats;
};

// Renders one finished run as text, JSON or CSV. The constructor picks the measures once, so the
// three forms show the same ones in the same order. The check and the run are held by reference
// and must outlive the report; the label is copied.
class LatencyReport {
public:
    LatencyReport(const LatencyCheck &check, const LatencyRun &run, const std::string &label,
                  bool isVirtual)
        : m_check(check), m_run(run), m_label(label), m_virtual(isVirtual)
    {
        m_measures.push_back({"lateness_us", "wake-up lateness", &run.lateness});
        m_measures.push_back({"write_us", "data write", &run.write});
        // Without --loopback no readback row is made, so none of the formats shows an empty one.
        if (check.options.loopback)
            m_measures.push_back({"readback_us", "readback", &run.readback});
    }

    // Worked out afresh from the run and the limit on each call. The wording, the JSON word and
    // kept() all come through here, so the exit status cannot disagree with what was printed.
    LatencyVerdict verdictFound() const { return latencyVerdict(m_run, m_check.limit); }
    // Within is the one verdict that passes: a run stopped too early to tell, or one with nothing
    // measured, does not count as keeping time.
    bool kept() const { return verdictFound() == LatencyVerdict::Within; }

    std::string verdict() const
    {
        const std::string limit = limitMicros(m_check.limit);
        switch (verdictFound()) {
        case LatencyVerdict::NothingMeasured: return "no wake-up measured";
        case LatencyVerdict::Within: return "keeps time: every wake-up within " + limit + " us";
        case LatencyVerdict::Beyond:
            return "does not keep time: a wake-up " + micros(m_run.lateness.maxMicros()) +
                   " us late, beyond " + limit + " us";
        // A run cut short cannot vouch for the time it did not cover, so the text sets the time
        // elapsed against the time asked.
        case LatencyVerdict::Unknown:
            return "not known: stopped after " + formatDuration(m_run.elapsed) + " of the " +
                   formatDuration(m_check.options.duration) +
                   " asked, every wake-up so far within " + limit + " us";
        }
        return {};
    }

    // The JSON has three words for four verdicts: NothingMeasured leaves the switch along with
    // Beyond and comes out as "beyond".
    const char *jsonVerdict() const
    {
        switch (verdictFound()) {
        case LatencyVerdict::Within: return "within";
        case LatencyVerdict::Unknown: return "unknown";
        case LatencyVerdict::Beyond:
        case LatencyVerdict::NothingMeasured: break;
        }
        return "beyond";
    }

    // The sentence for a paper's methods, shared by all three formats. It gives the elapsed time
    // and not the one asked for, so it stays true of a run that was stopped early.
    std::string sentence() const
    {
        const LatencyStats &late = m_run.lateness;
        const LatencyStats &write = m_run.write;
        std::string text =
            "On " + machine(m_virtual) + ", waking every " + formatDuration(m_check.options.period) +
            " for " + formatDuration(m_run.elapsed) + " (" +
            counted(late.count(), "wake-up") + ") to write the data register of " + m_label +
            ", the wake-ups came late by " + micros(late.percentileMicros(0.5)) +
            " us at the median, " + micros(late.percentileMicros(0.99)) +
            " us at the 99th percentile, " + micros(late.percentileMicros(0.999)) +
            " us at the 99.9th and " + micros(late.maxMicros()) +
            " us at most; a write took " + micros(write.percentileMicros(0.5)) +
            " us at the median and " + micros(write.maxMicros()) + " us at most";
        if (m_check.options.loopback) {
            const LatencyStats &back = m_run.readback;
            // A loopback run may end without one timed readback; then there is no median to quote
            // and the sentence says that instead.
            if (back.count() > 0)
                text += ", and the level written on pin 2 read back on pin 15 after " +
                        micros(back.percentileMicros(0.5)) + " us at the median and " +
                        micros(back.maxMicros()) + " us at most";
            else
                text += ", and no level written on pin 2 was timed back to pin 15";
            if (m_run.untimed)
                text += " (" + untimed() + ")";
        }
        return text + " (pinlamp-cli latency).";
    }

    std::string text() const
    {
        std::string text = "latency on " + m_label + ": " + counted(m_run.wakeups, "wake-up") +
                           " every " + formatDuration(m_check.options.period);
        if (m_run.skipped)
            text += ", " + std::to_string(m_run.skipped) + " skipped (the system held the program back)";
        if (m_run.untimed)
            text += ", " + untimed();
        if (m_run.stopped)
            text += ", stopped after " + formatDuration(m_run.elapsed) + " of " +
                    formatDuration(m_check.options.duration);
        // The headings take the same widths as the rows below (18, then 10 a figure); change both
        // together or the figures drift from their headings.
        text += "\n" + column("", 18, 1) + column("p50 us", 10, 1) + column("p99 us", 10, 1) +
                column("p99.9 us", 10, 1) + "max us\n";
        for (const Measure &measure : m_measures) {
            const LatencyStats &stats = *measure.stats;
            text += column(measure.said, 18, 1) + column(micros(stats.percentileMicros(0.5)), 10, 1) +
                    column(micros(stats.percentileMicros(0.99)), 10, 1) +
                    column(micros(stats.percentileMicros(0.999)), 10, 1) +
                    micros(stats.maxMicros()) + "\n";
        }
        std::string head = "histogram (us)";
        for (const Measure &measure : m_measures)
            head += "  " + column(measure.said, 18, 0);
        // Cuts the padding after the last column. The line starts with "histogram (us)", so a
        // character other than a blank is always found.
        text += head.substr(0, head.find_last_not_of(' ') + 1) + "\n";
        // The histograms are taken once, ahead of the loop, since the table runs across the
        // measures a range at a time. The loop indexes them by kHistogramEdges, so a histogram
        // must hold a count for each edge.
        std::vector<std::vector<std::uint64_t>> counts;
        for (const Measure &measure : m_measures)
            counts.push_back(measure.stats->histogram());
        for (std::size_t range = 0; range < kHistogramEdges.size(); ++range) {
            // Two blanks and a 12-wide label make 14 characters, the length of "histogram (us)",
            // which keeps the counts under their measure's heading.
            std::string row = "  " + column(histogramLabel(range), 12, 0);
            bool any = false;
            for (const auto &each : counts) {
                row += "  " + column(std::to_string(each[range]), 18, 0);
                any |= each[range] != 0;
            }
            // A range that is zero in all the measures is left out, which keeps the table short.
            // JSON and CSV keep such ranges, so their shape does not change from run to run.
            if (any)
                text += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
        }
        return text + verdict() + "\nmethods: " + sentence() + "\n";
    }

    std::string json() const
    {
        // Durations are held in nanoseconds, hence the division by 1000. The limit is not rounded
        // as the others are: 250 ns stays 0.25, where roundedMicros would make it 0.3 and misstate
        // what the verdict was judged against.
        Json json = {{"port", m_label},
                     {"period_us", roundedMicros(static_cast<double>(m_check.options.period.count()) / 1000)},
                     {"duration_us", roundedMicros(static_cast<double>(m_run.elapsed.count()) / 1000)},
                     {"stopped", m_run.stopped},
                     {"wakeups", m_run.wakeups},
                     {"skipped", m_run.skipped},
                     {"limit_us", static_cast<double>(m_check.limit.count()) / 1000}};
        for (const Measure &measure : m_measures) {
            const LatencyStats &stats = *measure.stats;
            Json histogram = Json::array();
            const auto counts = stats.histogram();
            for (std::size_t range = 0; range < counts.size(); ++range) {
                // The last range is open at the top, so its "to_us" is null. The bound is tested
                // before the next edge is read, which keeps the index inside the table.
                histogram.push_back(
                    {{"from_us", kHistogramEdges[range]},
                     {"to_us", range + 1 < counts.size() ? Json(kHistogramEdges[range + 1])
                                                         : Json(nullptr)},
                     {"count", counts[range]}});
            }
            json[measure.name] = {{"p50", roundedMicros(stats.percentileMicros(0.5))},
                                  {"p99", roundedMicros(stats.percentileMicros(0.99))},
                                  {"p999", roundedMicros(stats.percentileMicros(0.999))},
                                  {"max", roundedMicros(stats.maxMicros())},
                                  {"histogram", histogram}};
        }
        if (m_check.options.loopback)
            json["readbacks_untimed"] = m_run.untimed;
        json["verdict"] = jsonVerdict();
        json["sentence"] = sentence();
        return jsonText(json);
    }

    std::string csv() const
    {
        std::string text = "measure,count,p50_us,p99_us,p999_us,max_us";
        // One heading a range, in the order in which the rows below write their counts; the two
        // loops must stay in step.
        for (std::size_t range = 0; range < kHistogramEdges.size(); ++range)
            text += ",us_" + histogramLabel(range);
        text += "\n";
        for (const Measure &measure : m_measures) {
            const LatencyStats &stats = *measure.stats;
            // Takes the unit off the name, as the column headings carry it: "lateness_us" has 11
            // characters, and the first 8 give "lateness".
            text += std::string(measure.name).substr(0, std::string(measure.name).size() - 3) +
                    "," + std::to_string(stats.count()) + "," + micros(stats.percentileMicros(0.5)) +
                    "," + micros(stats.percentileMicros(0.99)) + "," +
                    micros(stats.percentileMicros(0.999)) + "," + micros(stats.maxMicros());
            for (const std::uint64_t count : stats.histogram())
                text += "," + std::to_string(count);
            text += "\n";
        }
        return text;
    }

private:
    // The readbacks that the system kept the program from watching: no
    // time is made up for them.
    std::string untimed() const
    {
        return counted(m_run.untimed, "readback") +
               " not timed: the system held the program back while it watched for the level";
    }

    const LatencyCheck &m_check;
    const LatencyRun &m_run;
    std::string m_label;
    bool m_virtual;
    std::vector<Measure> m_measures;
};

// Runs the measurement and reports it. `check` is taken by value because the run fills in
// makeOutputs and the stop flag, which must not leak into the caller's copy.
int runLatency(Session &session, LatencyCheck check)
{
    std::uint8_t control = 0;
    ports::Port *port = session.portWithControl(control);
    if (!port)
        return kExitFailure;
    // Decided from the control register before measuring starts: with data lines that may be
    // driven from outside, turning them into outputs needs the user's word. The refusal comes
    // before measureLatency, so no measuring write has been made by then.
    if (dataLinesAreInputs(control)) {
        if (!check.yes) {
            session.error(port->label() +
                          " is in input mode: its data lines may be driven from outside. "
                          "latency makes them outputs for the run only with --yes");
            return kExitFailure;
        }
        check.options.makeOutputs = true;
    }
    StopRequest stop;
    // The options keep a pointer to the flag inside `stop`, so `stop` has to live until
    // measureLatency returns.
    check.options.stop = &stop.flag();
    const auto mode = applyRealtime(session, check.realtime);
    WaiterWaits waits(port->clock());
    const LatencyRun run = measureLatency(*port, check.options, port->clock(), waits);
    // Problems are gathered in `status` instead of returning at once, so the figures taken so far
    // are still printed. A lost port hides the restore message, as it could not be put back
    // either; unanswered levels are reported on their own.
    int status = kExitOk;
    if (run.portLost) {
        session.portFailed(*port, "stopped answering");
        status = kExitFailure;
    } else if (!run.restored) {
        session.error(notPutBackText(port->label()));
        status = kExitFailure;
    }
    if (run.unanswered) {
        session.error(counted(run.unanswered, "level") + " written on pin 2 (DATA 0) never read "
                      "back on pin 15 (Error): is the loopback plug in?");
        status = kExitFailure;
    }
    const LatencyReport report(check, run, port->label(), session.isVirtual());
    switch (check.format) {
    case LatencyFormat::Text: session.out().write(report.text()); break;
    case LatencyFormat::Json: session.out().write(report.json()); break;
    // The verdict and the sentence go through session.error, so that standard output holds nothing
    // but the table and can be fed to another program.
    case LatencyFormat::Csv:
        session.out().write(report.csv());
        session.error(report.verdict() + "\n" + report.sentence());
        break;
    }
    stop.finished();
    // Success needs both a clean status and a kept limit: wake-ups all within 20 us still give a
    // failure if the port was not put back.
    return report.kept() ? status : kExitFailure;
}

// The options as typed, filled in while the command line is parsed. An empty optional means that
// the option was not given, which lets checkedLatency apply its default.
struct LatencyWords {
    std::optional<std::string> duration;
    std::optional<std::string> period;
    std::optional<std::string> limit;
    std::optional<std::string> format;
    bool loopback = false;
    bool yes = false;
    bool realtime = false;
};

// Turns the typed words into a LatencyCheck, or throws UsageError with the reason. `stop` and
// makeOutputs are left for runLatency, which knows the port.
LatencyCheck checkedLatency(const LatencyWords &words)
{
    LatencyCheck check;
    check.options.duration = durationValue("--for", words.duration, std::chrono::seconds(10));
    check.options.period = durationValue("--period", words.period, std::chrono::milliseconds(1));
    // Compared after the defaults are in, so one option alone can fail: --period 20s is longer
    // than the default 10 s, and --for 500us is shorter than the default period of 1 ms.
    if (check.options.period > check.options.duration)
        throw UsageError("the period must not be longer than --for");
    if (words.limit) {
        // Read in nanoseconds, since a limit may be a fraction of a microsecond: "1.5us" is 1500
        // ns.
        const auto limit = parseDurationNanos(*words.limit);
        if (!limit)
            throw UsageError(durationError("--limit", *words.limit, "20us, 1.5us or 1ms"));
        check.limit = Nanoseconds(static_cast<std::int64_t>(*limit));
    }
    if (words.format) {
        if (*words.format == "text")
            check.format = LatencyFormat::Text;
        else if (*words.format == "json")
            check.format = LatencyFormat::Json;
        else if (*words.format == "csv")
            check.format = LatencyFormat::Csv;
        else
            throw UsageError("--format takes text, json or csv, not '" + *words.format + "'");
    }
    check.options.loopback = words.loopback;
    check.yes = words.yes;
    check.realtime = words.realtime;
    return check;
}

} // namespace

// Declares the verb, its options and its action. Nothing is measured here: the callback does the
// work once the command line has been parsed.
void addLatencyVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "latency", "tell whether this PC keeps time on this port",
        "Wakes every --period for --for and writes the port's data register, timing\n"
        "how late each wake-up came and how long each write took; with --loopback\n"
        "also how soon the level written on pin 2 (DATA 0) reads back on pin 15\n"
        "(Error), as the loopback plug wires them. It tells the median, 99th and\n"
        "99.9th percentiles and the longest of each, a histogram, a verdict against\n"
        "--limit, and a sentence for a paper's methods. Without --loopback it writes\n"
        "the value the register holds, so no line moves; with it, DATA 0 flips. It\n"
        "writes no other register, and puts the data back as found. A port in input\n"
        "mode is refused unless --yes, which makes its data lines outputs for the run.\n"
        "Exit status 1 when a wake-up came later than the limit.\n");
    // Shared, because the option bindings and the callback use these words after this function has
    // returned; the callback's copy of the pointer keeps them alive.
    auto words = std::make_shared<LatencyWords>();
    tool.addValue(verb, "--for", "DURATION", "how long to measure (10s unless given)",
                  words->duration);
    tool.addValue(verb, "--period", "DURATION", "from one wake-up to the next (1ms unless given)",
                  words->period);
    tool.addValue(verb, "--limit", "DURATION",
                  "the latest a wake-up may come and the PC still\n"
                  "keep time (20us unless given)",
                  words->limit);
    tool.addFlag(verb, "--loopback", "time the readback through a loopback plug", words->loopback);
    tool.addFlag(verb, "--yes", "run on a port in input mode too", words->yes);
    addRealtimeFlag(tool, verb, words->realtime);
    tool.addValue(verb, "--format", "text|json|csv",
                  "text (the default): a table, a histogram, the\n"
                  "verdict and the methods' sentence; json: one\n"
                  "object; csv: a row a measure, the verdict and the\n"
                  "sentence on standard error",
                  words->format);
    verb.callback([&tool, words] {
        // Checked outside runVerb, so a usage error is thrown before there is a session. The inner
        // lambda refers to this local `check`, so it must not be kept beyond the runVerb call.
        const LatencyCheck check = checkedLatency(*words);
        tool.runVerb([&](Session &session) { return runLatency(session, check); });
    });
}

} // namespace pinlamp::cli
