/*
 * Turns option text into checked values for a timed run on a port, then carries the run out and
 * reports on it. durationValue and countValue hand back either a value or nothing with the reason
 * in `error`, so a caller tests the result before using it. runGenerator takes the run itself as a
 * callable: it gets the port, a stop flag and a waiter, and returns a GeneratorRun from which the
 * summary, the error lines and the exit status are all drawn.
 */
#include "cli/commands/generator_run.h"

#include "cli/commands/numbers.h"

#include "cli/formats/formats.h"
#include "cli/commands/duration.h"
#include "cli/commands/session.h"
#include "cli/commands/stop_request.h"


namespace pinlamp::cli {

std::optional<Nanoseconds> durationValue(const char *option, const std::optional<std::string> &text,
                                         Nanoseconds fallback, std::string &error)
{
    if (!text)
        return fallback;
    const auto micros = parseDurationMicros(*text);
    // Zero parses as a duration but is refused here with the same message as text that does not
    // parse.
    if (!micros || *micros == 0) {
        error = durationError(option, *text, "250us, 1.5ms or 2s");
        return std::nullopt;
    }
    // "1.5ms" arrives as 1500 microseconds and leaves as 1,500,000 ns. The parser takes no more
    // than a year, about 3.2e16 ns, so the product fits a signed 64-bit count.
    return std::chrono::duration_cast<Nanoseconds>(
        std::chrono::microseconds(static_cast<std::int64_t>(*micros)));
}

std::optional<std::uint64_t> countValue(const std::optional<std::string> &text, std::string &error)
{
    if (!text)
        return 0;
    // parseCount refuses 0, so a 0 from this function can mean just one thing: the option was not
    // given.
    const auto value = parseCount(*text);
    if (!value)
        error = "--count takes a whole number from 1, not '" + *text + "'";
    return value;
}

int runGenerator(Session &session, const std::function<std::string(const std::string &)> &banner,
                 const Generate &generate, const char *step, const char *interval)
{
    ports::Port *port = session.port();
    if (!port)
        return kExitFailure;
    StopRequest stop;
    // Written and flushed before generate, which blocks until the run ends; otherwise the banner
    // could sit in a buffer all that time.
    session.out().write(banner(port->label()));
    session.out().flush();
    DeadlineWaiter waiter;
    const GeneratorRun run = generate(*port, &stop.flag(), waiter);

    std::string text = counted(run.steps, step);
    if (run.missed)
        text += ", " + std::to_string(run.missed) + " dropped (the system held the program back)";
    if (run.stopped)
        text += ", stopped";
    text += "\n";
    const TimingStats &timing = run.timing;
    // With no interval recorded there is no mean or percentile to print, so the line says so
    // instead.
    if (timing.count() == 0) {
        text += std::string("achieved ") + interval + ": too few to measure\n";
    } else {
        text += std::string("achieved ") + interval + ": mean " + formatDuration(timing.mean()) +
                ", shortest " + formatDuration(timing.shortest()) + ", longest " +
                formatDuration(timing.longest()) + " (worst error " +
                formatDuration(timing.worstError()) + ", 99% within " +
                formatDuration(timing.errorPercentile(0.99)) + ")\n";
    }
    session.out().write(text);
    // A port that went away is said once, as a watch says it: that it took
    // no restore either goes without saying.
    if (run.portLost)
        session.portFailed(*port, "stopped answering");
    else if (!run.restored)
        session.error("the lines of " + port->label() + " could not be put back as they were");
    stop.finished();
    return run.portLost || !run.restored ? kExitFailure : kExitOk;
}

} // namespace pinlamp::cli
