// send: event codes on the data lines, each held for a width and followed
// by 0 for a gap, as a stimulus PC sends them; a known test for `triggers`.
#include "cli/commands/common.h"
#include "cli/commands/send_plan.h"
#include "cli/commands/stop_request.h"
#include "cli/engines/port_restorer.h"
#include "cli/formats/record_file.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace pinlamp::cli {

namespace {

// What runSend needs, already checked. The tolerance is a fraction, not a percentage: 0.01 is the
// 1% of the help text.
struct SendOptions {
    SendPlan plan;
    std::string log; // "" for none
    double tolerance = 0.01;
    bool realtime = false;
};

// The CSV that `triggers --expect` reads: each code sent, when its write
// returned, in microseconds from the send's first write, and how long
// after its grid point that was.
std::string logText(const CodeSender &sender)
{
    std::string text = "code,time_us,late_us\n";
    const std::vector<SentCode> &sent = sender.sent();
    // Times are counted from the first code, so codes written at 1000 and 26000 appear as 0 and
    // 25000. With no code sent there is no front() to read, and the text is the heading alone.
    const std::int64_t start = sent.empty() ? 0 : sent.front().micros;
    for (const SentCode &each : sent)
        text += std::to_string(each.value) + "," + std::to_string(each.micros - start) + "," +
                std::to_string(sender.lateMicros(each)) + "\n";
    return text;
}

// Rounds to the nearest nanosecond so that a mean with a fraction keeps it: 5000.4 microseconds
// becomes 5000400 nanoseconds.
Nanoseconds microsecondsOf(double micros)
{
    return Nanoseconds(static_cast<long long>(std::llround(micros * 1000)));
}

// The default value, kept with no text, stands for nothing to judge: runSend then prints no
// verdict and does not fail the run for it.
struct StepVerdict {
    bool kept = true;
    std::string text; // "" when there is nothing to judge
};

// "step kept: the mean 0.01% from the 5.000 ms asked, within 1%", or what
// was not kept.
StepVerdict stepVerdict(const CodeSender &sender, const SendTiming &timing, const SendPlan &plan,
                        double tolerance)
{
    const auto step = static_cast<double>(plan.stepMicros());
    // A signed share of the step: a mean of 5100 against 5000 gives 0.02, which is too long for a
    // tolerance of 0.01. The sign later chooses "longer" or "shorter". Without a mean the error is
    // 0 and counts as kept.
    const double error = timing.meanStepMicros ? (*timing.meanStepMicros - step) / step : 0;
    const bool meanKept = std::abs(error) <= tolerance;
    // With a skipped code the function goes on even when there is no mean, because the skip alone
    // means that the step was not kept.
    if (sender.skipped() == 0 && !timing.meanStepMicros)
        return {};
    const std::string asked = formatDuration(microsecondsOf(step)) + " asked";
    if (sender.skipped() == 0 && meanKept)
        return {true, "step kept: the mean " + percent(std::abs(error)) + " from the " + asked +
                          ", within " + percent(tolerance, 4)};
    std::string text = "step not kept: ";
    if (sender.skipped())
        text += counted(sender.skipped(), "code") +
                " skipped (due so late that the width was over before the write)";
    // A mean exists here, since without one the error is 0, which is within a tolerance of 0 or
    // more. The wording depends on whether a skip was already named, so that both faults read as
    // one sentence.
    if (!meanKept) {
        text += sender.skipped() ? ", and the mean " : "the mean ";
        text += formatDuration(microsecondsOf(*timing.meanStepMicros)) + " is " +
                percent(std::abs(error)) + (error > 0 ? " longer" : " shorter") + " than the " +
                asked + ", beyond " + percent(tolerance, 4);
    }
    return {false, text};
}

// Sends the plan and reports on it. The order matters: open the log, save the port, drive zero,
// send, restore, and only then build the text and write the files, so that slow output does not
// hold up the codes or the restore.
int runSend(Session &session, const SendOptions &options)
{
    ports::Port *port = session.port();
    if (!port)
        return kExitFailure;
    std::unique_ptr<RecordFile> log;
    // The log is begun before the port is changed, so a file that cannot be written costs no
    // codes. Without --log the pointer stays null, which is tested again at the end.
    if (!beginRecord(session, options.log, log))
        return kExitFailure;
    StopRequest stop;
    session.out().write("send on d0-d7 of " + port->label() + ": " + describePlan(options.plan) +
                        "\n");
    // Flushed now so that the line is seen while the codes are going out rather than after the
    // run.
    session.out().flush();

    // Saves the port's state before driveDataZero changes it; in the other order the restore would
    // put back the run's own zero. If the save or the zero fails, no code is sent.
    PortRestorer restorer(*port);
    bool portFailed = !restorer.saved();
    bool stopped = false;
    // The sender and the waiter below both take their time from the port, the one through micros()
    // and the other through clock().
    CodeSender sender(*port, options.plan, [port] { return port->micros(); });
    if (!portFailed)
        portFailed = !restorer.driveDataZero();
    // Applied once the port is prepared, just before the timed part. The name keeps the returned
    // object alive to the end of the function.
    const auto mode = applyRealtime(session, options.realtime);
    DeadlineWaiter waiter(port->clock());
    if (!portFailed) {
        const SendRun run = sendCodes(sender, waiter, &stop.flag());
        portFailed = run.portFailed;
        stopped = run.stopped;
    }
    // A code on the lines when a stop came is taken off by putting the
    // port back: the latch as it was found.
    const bool restored = !portFailed && restorer.restore();

    // A code is late when its write came later after its grid point than
    // the tolerance of a step.
    const auto lateLimit = static_cast<std::int64_t>(
        std::llround(options.tolerance * static_cast<double>(options.plan.stepMicros())));
    // With a step of 25000 microseconds and a tolerance of 0.01, a code counts as late when it
    // comes more than 250 microseconds after its grid point.
    const SendTiming timing = sendTiming(sender, lateLimit);
    int status = kExitOk;
    std::string text = counted(sender.sent().size(), "code") + " sent";
    if (sender.skipped())
        text += ", " + std::to_string(sender.skipped()) + " skipped";
    // A stop is only mentioned: it leaves the status at kExitOk unless something below fails.
    if (stopped)
        text += ", stopped";
    text += "\n";
    if (timing.late)
        text += counted(timing.late, "code") + " late by more than " +
                formatDuration(std::chrono::microseconds(lateLimit)) + ", the latest by " +
                formatDuration(std::chrono::microseconds(timing.latestMicros)) + "\n";
    // After a port failure the step is not judged, so the failure is reported as what it is and
    // not as bad timing.
    const StepVerdict verdict =
        portFailed ? StepVerdict() : stepVerdict(sender, timing, options.plan, options.tolerance);
    if (!verdict.text.empty())
        text += verdict.text + "\n";
    session.out().write(text);
    // The log is written after a stop or a port failure too, and holds the codes that did go out.
    // A commit that fails turns the status to failure but does not cut the rest short.
    if (log) {
        log->write(logText(sender));
        if (!commitRecord(session, *log, options.log))
            status = kExitFailure;
    }
    if (portFailed) {
        session.portFailed(*port, "stopped answering");
        status = kExitFailure;
    } else {
        // restored is false after a port failure as well, so it is tested in this branch alone,
        // where the port still answered. The restore and the step can both fail, and each gets its
        // own error.
        if (!restored) {
            session.error(notPutBackText(port->label()));
            status = kExitFailure;
        }
        if (!verdict.kept) {
            session.error(verdict.text);
            status = kExitFailure;
        }
    }
    stop.finished();
    return status;
}

// The typed words of this verb: the part that addSendOptions fills and checkedSendPlan reads, and
// beside it the options that this file checks itself.
struct SendVerbWords {
    SendWords send;
    std::optional<std::string> minGap;
    std::optional<std::string> tolerance;
    bool realtime = false;
    std::optional<std::string> log;
};

} // namespace

void addSendVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "send", "sends event codes on the data lines, for a known test of triggers",
        "Writes each CODE (or every code of --sweep) to the data lines, holds it for\n"
        "--width, then writes 0 and holds it for --gap, --repeat times; then puts the\n"
        "port's data, control and direction back as they were, also on Ctrl+C or\n"
        "SIGTERM. The data lines are made outputs for the run. Each code is due on a\n"
        "grid of width plus gap from the first; after a late code the gaps shorten,\n"
        "never below --min-gap, until the codes are back on the grid. A code whose\n"
        "whole width has passed before it could be written is skipped; a run that\n"
        "skipped codes, or whose mean step missed width plus gap by more than\n"
        "--tolerance, says so and exits 1. --log FILE writes a CSV for the triggers\n"
        "command to match against: code,time_us,late_us, the time at which each\n"
        "code's write returned, in microseconds from the first, on this PC's\n"
        "monotonic clock, and how long after its grid point that was.\n");
    // The parser fills this after the function has returned, so the callback shares its ownership.
    auto words = std::make_shared<SendVerbWords>();
    addSendOptions(tool, verb, words->send);
    tool.addValue(verb, "--min-gap", "DURATION",
                  "the shortest 0 after a late code (the smaller of\n"
                  "1ms and --gap)",
                  words->minGap);
    tool.addValue(verb, "--tolerance", "PCT",
                  "how far the mean step may miss width plus gap, and\n"
                  "how late a code may be before it is said late, in\n"
                  "percent of a step (1)",
                  words->tolerance);
    tool.addValue(verb, "--log", "FILE",
                  "write code,time_us,late_us for each code sent to FILE", words->log);
    addRealtimeFlag(tool, verb, words->realtime);
    verb.callback([&tool, words] {
        SendOptions options;
        // Comes first because the --min-gap check below needs the gap of the finished plan.
        options.plan = checkedSendPlan(words->send);
        // checkedSendPlan leaves this setting alone, so a verb that wants passed codes skipped has
        // to ask for it.
        options.plan.skipPassed = true;
        if (words->minGap) {
            // Cut to whole microseconds, the unit of the plan's gap, so that the two can be
            // compared. A minimum equal to the gap is allowed; the gaps then cannot shorten.
            options.plan.minGapMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                            durationValue("--min-gap", words->minGap, {}))
                                            .count();
            if (*options.plan.minGapMicros > options.plan.gapMicros)
                throw UsageError("--min-gap must be no longer than --gap (" +
                                 formatDuration(std::chrono::microseconds(options.plan.gapMicros)) +
                                 "), not '" + *words->minGap + "'");
        }
        options.tolerance = toleranceValue(words->tolerance);
        options.realtime = words->realtime;
        if (words->log) {
            // An empty name means "no log" in SendOptions, so --log '' has to be refused here or
            // the run would go on without the file that was asked for.
            if (words->log->empty())
                throw UsageError("--log takes a file name, not ''");
            options.log = *words->log;
        }
        tool.runVerb([&](Session &session) { return runSend(session, options); });
    });
}

} // namespace pinlamp::cli
