/*
 * Turns option text into checked numbers, opens the session's port and reports its failures, and
 * carries a generator run from its banner to its exit status. The parsers return nothing for bad
 * text, while countValue, durationValue and toleranceValue turn bad text into a UsageError that
 * quotes it. A Session opens its port at the first port() call and then keeps it, so a verb that
 * reads its values first has its usage errors out before a port is opened. runGenerator ties the
 * parts together in a fixed order: port, stop request, banner, real-time mode, run, report.
 */
#include "cli/commands/common.h"

#include "cli/commands/stop_request.h"
#include "cli/engines/port_restorer.h"
#include "cli/formats/record_file.h"
#include "ports/number_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace pinlamp::cli {

std::optional<std::uint64_t> parseCount(std::string_view text)
{
    const auto value = ports::parseWhole<std::uint64_t>(text);
    // Zero is refused here, which leaves 0 free in countValue to stand for an option that was not
    // given.
    if (!value || *value == 0)
        return std::nullopt;
    return value;
}

namespace {

struct Unit {
    std::string_view suffix;
    std::uint64_t nanos;
};

// Lengths in nanoseconds. The whole suffix has to match, so "m" and "ms" cannot be confused and
// the order of the entries does not matter.
constexpr Unit kUnits[] = {{"us", 1000},           {"ms", 1000000},          {"s", 1000000000},
                           {"m", 60000000000ull},  {"h", 3600000000000ull}};
// About 3.2e16, far enough below the 64-bit limit that a value no larger than this can still take
// one more decimal digit. It is a whole multiple of each unit above.
constexpr std::uint64_t kYearNanos = 366ull * 24 * 3600000000000ull;

} // namespace

// Splits the text at the first character that is neither a digit nor a point, looks the rest up as
// the unit, and adds up in integers. "1.5ms" gives whole 1, fraction 5 and scale 10, so 1 *
// 1000000 + 5 * 100000 = 1500000. Zero is a valid result here; a caller that cannot use it has to
// check.
std::optional<std::uint64_t> parseDurationNanos(std::string_view text, bool *tooLong)
{
    bool ignored = false;
    // Binds to a local when the caller passed no pointer, so the code below can set the flag
    // without testing for null.
    bool &longer = tooLong ? *tooLong : ignored;
    longer = false;
    std::size_t digitsEnd = 0;
    while (digitsEnd < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[digitsEnd])) || text[digitsEnd] == '.'))
        ++digitsEnd;
    const std::string_view number = text.substr(0, digitsEnd);
    const std::string_view suffix = text.substr(digitsEnd);
    std::uint64_t unit = 0;
    if (suffix.empty())
        unit = 1000000000;
    for (const Unit &candidate : kUnits) {
        if (suffix == candidate.suffix)
            unit = candidate.nanos;
    }
    // A unit of 0 means an unknown suffix. ".5s" and "5." pass, since one side of the point may be
    // empty; a lone point, or a sign in front, does not.
    if (unit == 0 || number.empty() || number == ".")
        return std::nullopt;

    // Whole and fractional parts kept as integers: no rounding surprises.
    // The fraction keeps the digits that the unit divides exactly, down to
    // a nanosecond; finer ones are dropped.
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    // Ten to the number of fraction digits kept, so fraction stays below scale and the fractional
    // part stays below one unit.
    std::uint64_t scale = 1;
    bool point = false;
    for (const char c : number) {
        if (c == '.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (!point) {
            // Checked before each multiplication, so a long row of digits is reported as too long
            // before it can wrap around.
            if (whole > kYearNanos) {
                longer = true;
                return std::nullopt;
            }
            whole = whole * 10 + digit;
        } else if (unit % (scale * 10) == 0) {
            fraction = fraction * 10 + digit;
            scale *= 10;
        }
    }
    // Dividing the limit by the unit avoids a product that could overflow. "8784h" is exactly the
    // limit and passes; "8785h" becomes one nanosecond over it and is refused just below.
    const std::uint64_t nanos =
        whole > kYearNanos / unit ? kYearNanos + 1 : whole * unit + fraction * (unit / scale);
    if (nanos > kYearNanos) {
        longer = true;
        return std::nullopt;
    }
    return nanos;
}

std::optional<std::uint64_t> parseDurationMicros(std::string_view text, bool *tooLong)
{
    const auto nanos = parseDurationNanos(text, tooLong);
    if (!nanos)
        return std::nullopt;
    // Rounds down: "1.9us" gives 1 and "0.5us" gives 0.
    return *nanos / 1000;
}

std::string durationError(std::string_view option, std::string_view text,
                          std::string_view examples)
{
    bool tooLong = false;
    // Parsed again just for the flag, so callers need not keep the reason from their own attempt.
    parseDurationMicros(text, &tooLong);
    const std::string given = ", not '" + std::string(text) + "'";
    if (tooLong)
        return std::string(option) + " takes a year (366 days) at most" + given;
    return std::string(option) + " takes a duration such as " + std::string(examples) +
           ", a year at most" + given;
}

Nanoseconds durationValue(const char *option, const std::optional<std::string> &text,
                          Nanoseconds fallback)
{
    if (!text)
        return fallback;
    const auto micros = parseDurationMicros(*text);
    // Text under a microsecond, such as "0.5us", has become 0 by now and is refused like a plain
    // zero.
    if (!micros || *micros == 0)
        throw UsageError(durationError(option, *text, "250us, 1.5ms or 2s"));
    return std::chrono::duration_cast<Nanoseconds>(
        std::chrono::microseconds(static_cast<std::int64_t>(*micros)));
}

std::uint64_t countValue(const std::optional<std::string> &text)
{
    if (!text)
        return 0;
    const auto value = parseCount(*text);
    if (!value)
        throw UsageError("--count takes a whole number from 1, not '" + *text + "'");
    return *value;
}

double toleranceValue(const std::optional<std::string> &text)
{
    if (!text)
        return 0.01;
    std::string_view number = *text;
    if (!number.empty() && number.back() == '%')
        number.remove_suffix(1);
    double value = 0;
    const auto [next, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    // The end check refuses leftovers such as "1x", "1%%" or the exponent in "1e1", which the
    // fixed format does not read. The range test is negated as a whole so that a NaN, for which
    // both comparisons are false, is refused too.
    if (number.empty() || error != std::errc() || next != number.data() + number.size() ||
        !(value > 0 && value <= 100))
        throw UsageError("--tolerance takes a percentage above 0 and up to 100, as 1 or 0.5%, "
                         "not '" + *text + "'");
    return value / 100;
}

std::string percent(double fraction, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, 100 * fraction);
    std::string shown = text;
    // Zeros are stripped only after a decimal point; without this test, 100 printed with no
    // decimals would shrink to 1.
    if (shown.find('.') != std::string::npos) {
        while (shown.back() == '0')
            shown.pop_back();
        if (shown.back() == '.')
            shown.pop_back();
    }
    return shown + "%";
}

Session::Session(sys::System &system, bool isVirtual, ports::PortId id, Sink &out, Sink &err,
                 RealtimeEntry enterRealtime)
    : m_system(system), m_virtual(isVirtual), m_id(std::move(id)), m_out(out), m_err(err),
      m_enterRealtime(std::move(enterRealtime))
{
}

Session::~Session() = default;

// Writes one prefixed line for each line of the text. A final newline adds no empty line, and
// empty text writes nothing.
void Session::error(std::string_view lines)
{
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        m_err.write(kProgramName);
        m_err.write(": ");
        m_err.write(lines.substr(0, end));
        m_err.write("\n");
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    }
}

void Session::portFailed(ports::Port &port, std::string_view what)
{
    if (const std::string notice = port.takeNotice(); !notice.empty())
        error(notice);
    error(port.label() + " " + std::string(what) + ": " + port.failure().codeText());
}

// The session owns the port, so the pointer is good only while the session lives. A failed attempt
// is not remembered: m_port stays null and the next call tries to open again.
ports::Port *Session::port()
{
    if (m_port)
        return m_port.get();
    ports::Opened opened = m_system.openPort(m_id);
    if (!opened.port) {
        error(opened.failure.text());
        return nullptr;
    }
    // Tested before the port is stored, so one that does not answer is dropped on return and is
    // not handed out by a later call.
    if (!sys::adapterAnswers(*opened.port)) {
        error("no port answers at " + m_id.describe() + "; '" + kProgramName +
              " list' shows the ports this system has");
        return nullptr;
    }
    m_port = std::move(opened.port);
    return m_port.get();
}

ports::Port *Session::portWithControl(std::uint8_t &control)
{
    ports::Port *const opened = port();
    // When port() gave null it has already said why, so nothing more is printed for that case.
    if (opened && !opened->read(ports::Register::Control, control)) {
        portFailed(*opened, "cannot be read");
        return nullptr;
    }
    return opened;
}

CLI::Option &addRealtimeFlag(Tool &tool, CLI::App &verb, bool &given)
{
    return tool.addFlag(verb, "--realtime", systemports::kRealtimeHelp, given);
}

// The caller has to keep the result in a variable for as long as the mode is needed. A refusal
// still returns an object, so a non-null result does not mean that the mode was entered.
std::unique_ptr<acquisition::RealtimeMode> applyRealtime(Session &session, bool given)
{
    if (!given)
        return nullptr;
    std::unique_ptr<acquisition::RealtimeMode> mode = session.enterRealtime();
    const acquisition::Realtime &result = mode->result();
    if (!result.entered)
        session.error("running without real-time mode: " + result.refusal);
    else if (!result.shortfall.empty())
        session.error("in real-time mode, but " + result.shortfall);
    return mode;
}

bool beginRecord(Session &session, const std::string &path, std::unique_ptr<RecordFile> &file)
{
    // Drops a record left in the pointer by an earlier call, so true with a null file means that
    // no path was given.
    file.reset();
    if (path.empty())
        return true;
    std::string error;
    file = RecordFile::create(path, error);
    if (!file)
        session.error("cannot create " + path + ": " + error);
    return file != nullptr;
}

bool commitRecord(Session &session, RecordFile &file, const std::string &path)
{
    if (file.commit())
        return true;
    session.error("cannot write " + path + ": " + file.failure());
    return false;
}

namespace {

// "period kept: the mean 0.02% from the 1.000 ms asked, within 1%", or
// what was not kept; nothing when there is nothing to judge.
std::string intervalVerdict(const GeneratorRun &run, const char *step, const char *interval,
                            double tolerance)
{
    const TimingStats &timing = run.timing;
    if (run.missed == 0 && timing.count() == 0)
        return {};
    // With drops but no measured interval there is no mean to judge; 0 keeps the drops as the one
    // reason given.
    const double error = timing.count() ? meanError(timing) : 0;
    const std::string asked = formatDuration(timing.target()) + " asked";
    // Four places for the tolerance, as a small one would be misreported with two: 0.0125% would
    // show as 0.01%.
    if (keptInterval(run, tolerance))
        return std::string(interval) + " kept: the mean " + percent(std::abs(error)) + " from the " +
               asked + ", within " + percent(tolerance, 4);
    std::string text = std::string(interval) + " not kept: ";
    if (run.missed)
        text += counted(run.missed, step) + " dropped (the system held the program back)";
    // Drops and a mean out of tolerance can both apply, and then both are named. With a tolerance
    // of 1%, a mean 5% above the interval asked reads "5% longer ... beyond 1%".
    if (timing.count() && std::abs(error) > tolerance) {
        text += run.missed ? ", and the mean " : "the mean ";
        text += formatDuration(timing.mean()) + " is " + percent(std::abs(error)) +
                (error > 0 ? " longer" : " shorter") + " than the " + asked + ", beyond " +
                percent(tolerance, 4);
    }
    return text;
}

} // namespace

int runGenerator(Session &session, const std::function<std::string(const std::string &)> &banner,
                 const Generate &generate, const char *step, const char *interval,
                 double tolerance, bool realtime)
{
    ports::Port *port = session.port();
    if (!port)
        return kExitFailure;
    StopRequest stop;
    session.out().write(banner(port->label()));
    // Flushed so that the banner is out before a run that may last until it is stopped.
    session.out().flush();
    // Held in a local until the function returns, since the mode ends with this object. It is
    // applied on this thread because generate is called on it.
    const auto mode = applyRealtime(session, realtime);
    DeadlineWaiter waiter(port->clock());
    const GeneratorRun run = generate(*port, &stop.flag(), waiter);

    std::string text = counted(run.steps, step);
    if (run.missed)
        text += ", " + std::to_string(run.missed) + " dropped (the system held the program back)";
    if (run.stopped)
        text += ", stopped";
    text += "\n";
    const TimingStats &timing = run.timing;
    if (timing.count() == 0) {
        text += std::string("achieved ") + interval + ": too few to measure\n";
    } else {
        text += std::string("achieved ") + interval + ": mean " + formatDuration(timing.mean()) +
                ", shortest " + formatDuration(timing.shortest()) + ", longest " +
                formatDuration(timing.longest()) + " (worst error " +
                formatDuration(timing.worstError()) + ", 99% within " +
                formatDuration(timing.errorPercentile(0.99)) + ")\n";
    }
    // A run that lost its port failed for that alone: its timing is beside
    // the point.
    const std::string verdict =
        run.portLost ? std::string() : intervalVerdict(run, step, interval, tolerance);
    // Empty when the port was lost or there was nothing to judge.
    if (!verdict.empty())
        text += verdict + "\n";
    session.out().write(text);
    // A port that went away is said once, as a watch says it: that it took
    // no restore either goes without saying.
    int status = kExitOk;
    if (run.portLost) {
        session.portFailed(*port, "stopped answering");
        status = kExitFailure;
    } else {
        // A failed restore and a missed interval are reported independently, and either one sets
        // the status. A stop request by itself leaves the status at success.
        if (!run.restored) {
            session.error(notPutBackText(port->label()));
            status = kExitFailure;
        }
        if (!keptInterval(run, tolerance)) {
            // The verdict is already in the report on standard output; a failed one is repeated on
            // standard error.
            session.error(verdict);
            status = kExitFailure;
        }
    }
    stop.finished();
    return status;
}

} // namespace pinlamp::cli
