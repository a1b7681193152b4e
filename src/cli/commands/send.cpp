// send: event codes on the data lines, each held for a width and followed
// by 0 for a gap, as a stimulus PC sends them; a known test for `triggers`.
#include "cli/commands/common.h"
#include "acquisition/acquisition.h"
#include "cli/commands/send_plan.h"
#include "cli/commands/stop_request.h"
#include "cli/engines/port_restorer.h"
#include "cli/formats/record_file.h"
#include "pinout/pinout.h"

#include <CLI/CLI.hpp>

namespace pinlamp::cli {

namespace {

constexpr std::uint8_t kDirectionMask = 1u << pinout::kDirectionBit;

struct SendOptions {
    SendPlan plan;
    std::string log; // "" for none
};

// The CSV that `triggers --expect` reads: each code, and when its write
// returned, in microseconds from the send's first write.
std::string logText(const std::vector<SentCode> &sent)
{
    std::string text = "code,time_us\n";
    const std::int64_t start = sent.empty() ? 0 : sent.front().micros;
    for (const SentCode &each : sent)
        text += std::to_string(each.value) + "," + std::to_string(each.micros - start) + "\n";
    return text;
}

int runSend(Session &session, const SendOptions &options)
{
    ports::Port *port = session.port();
    if (!port)
        return kExitFailure;
    std::unique_ptr<RecordFile> log;
    if (!options.log.empty()) {
        std::string error;
        log = RecordFile::create(options.log, error);
        if (!log) {
            session.error("cannot create " + options.log + ": " + error);
            return kExitFailure;
        }
    }
    StopRequest stop;
    session.out().write("send on d0-d7 of " + port->label() + ": " + describePlan(options.plan) +
                        "\n");
    session.out().flush();

    acquisition::tightenTimerSlack();
    PortRestorer restorer(*port);
    bool portFailed = !restorer.saved();
    bool stopped = false;
    CodeSender sender(*port, options.plan, steadyMicros);
    if (!portFailed)
        portFailed = !port->write(ports::Register::Data, 0) ||
                     !port->write(ports::Register::Control, restorer.control() & ~kDirectionMask);
    DeadlineWaiter waiter;
    if (!portFailed) {
        const SendRun run = sendCodes(sender, waiter, &stop.flag());
        portFailed = run.portFailed;
        stopped = run.stopped;
    }
    // A code on the lines when a stop came is taken off by putting the
    // port back: the latch as it was found.
    const bool restored = !portFailed && restorer.restore();

    int status = kExitOk;
    std::string text = counted(sender.sent().size(), "code") + " sent";
    if (stopped)
        text += ", stopped";
    session.out().write(text + "\n");
    if (log) {
        log->write(logText(sender.sent()));
        if (!log->commit()) {
            session.error("cannot write " + options.log + ": " + log->failure());
            status = kExitFailure;
        }
    }
    if (portFailed) {
        session.portFailed(*port, "stopped answering");
        status = kExitFailure;
    } else if (!restored) {
        session.error("the lines of " + port->label() + " could not be put back as they were");
        status = kExitFailure;
    }
    stop.finished();
    return status;
}

struct SendVerbWords {
    SendWords send;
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
        "SIGTERM. The data lines are made outputs for the run. --log FILE writes a\n"
        "CSV for the triggers command to match against: code,time_us, the time at\n"
        "which each code's write returned, in microseconds from the first, on this\n"
        "PC's monotonic clock.\n");
    auto words = std::make_shared<SendVerbWords>();
    addSendOptions(tool, verb, words->send);
    tool.addValue(verb, "--log", "FILE", "write code,time_us for each code sent to FILE",
                  words->log);
    verb.callback([&tool, words] {
        SendOptions options;
        options.plan = checkedSendPlan(words->send);
        if (words->log) {
            if (words->log->empty())
                throw UsageError("--log takes a file name, not ''");
            options.log = *words->log;
        }
        tool.runVerb([&](Session &session) { return runSend(session, options); });
    });
}

} // namespace pinlamp::cli
