// count: counts the edges of the inputs, with their rate, periods and widths,
// and says what the poll may have missed.
#include "cli/commands/common.h"
#include "cli/commands/stop_request.h"
#include "cli/engines/edge_count.h"
#include "cli/formats/lines.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pinlamp::cli {

namespace {

// Selects which CountReport rendering runCount writes out; Text stands when --format is not given.
enum class CountFormat { Text, Json, Csv };

// Both figures are in hertz, since a percentage has been worked out by the time it gets here. The
// words as typed stay in given, so a verdict quotes "40±2" rather than a reformatted number.
struct ExpectedRate {
    double hz = 0;
    double tolerance = 0;
    std::string given;
};

// The checked form of CountWords. Expectations are judged on the named lines alone, which is why
// checkedOptions refuses a rate or a pulse count while named is empty.
struct CountOptions {
    std::vector<const Line *> named; // empty: every input
    CountLimits limits;
    std::optional<ExpectedRate> rate;
    std::optional<std::uint64_t> pulses;
    bool irq = false;
    bool realtime = false;
    CountFormat format = CountFormat::Text;
};

// Reads a plain non-negative number that takes up the whole text. The first character must be a
// digit, which turns away what strtod would accept by itself: leading blanks, a sign, "inf" and
// "nan". Trailing text, as in "40Hz", leaves end short of the end and is refused too.
std::optional<double> number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // strtod needs a terminated string, and a string_view into the middle of the operand has no
    // terminator of its own.
    std::string copy(text);
    char *end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(value) || value < 0 ||
        !std::isdigit(static_cast<unsigned char>(copy.front())))
        return std::nullopt;
    return value;
}

// "40", "40±2", "40+-2", "40+/-2", "12500±5%"; without a tolerance, 1 %.
std::optional<ExpectedRate> parseExpectedRate(std::string_view text)
{
    ExpectedRate rate;
    rate.given = std::string(text);
    std::string_view tolerance;
    // The first spelling found splits the text into rate and tolerance. A sign with nothing after
    // it, as in "40±", is refused rather than taken for the default tolerance.
    for (const std::string_view sign : {"\xC2\xB1", "+/-", "+-"}) {
        if (const auto at = text.find(sign); at != text.npos) {
            tolerance = text.substr(at + sign.size());
            text = text.substr(0, at);
            if (tolerance.empty())
                return std::nullopt;
            break;
        }
    }
    const auto hz = number(text);
    if (!hz || *hz <= 0)
        return std::nullopt;
    rate.hz = *hz;
    // The default, one hundredth of the rate: 40 gives 0.4 Hz. A tolerance that was given replaces
    // it below.
    rate.tolerance = *hz / 100;
    if (!tolerance.empty()) {
        const bool percent = tolerance.back() == '%';
        const auto amount = number(percent ? tolerance.substr(0, tolerance.size() - 1) : tolerance);
        if (!amount)
            return std::nullopt;
        // For "12500±5%" this is 12500 * 5 / 100 = 625 Hz; for "40±2" the amount is already in
        // hertz and is taken as it is.
        rate.tolerance = percent ? *hz * *amount / 100 : *amount;
    }
    return rate;
}

std::string fixed(double value, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Keeps the same keys whether or not anything was measured, with null for the missing figures, so
// a reader of the JSON need not test for absent keys. The mean is rounded to one decimal, as in
// the text.
Json spreadJson(const Spread &spread, bool withMean)
{
    if (spread.count == 0)
        return withMean ? Json{{"min", nullptr}, {"mean", nullptr}, {"max", nullptr}}
                        : Json{{"min", nullptr}, {"max", nullptr}};
    Json json = {{"min", spread.min}};
    if (withMean)
        json["mean"] = std::round(spread.mean() * 10) / 10;
    json["max"] = spread.max;
    return json;
}

// A rate to three decimals, "-" when none was measured.
std::string rateText(std::optional<double> hz) { return hz ? fixed(*hz, 3) : "-"; }

// Rounds to the three decimals that rateText prints, so both outputs show the same rate; null
// takes the place of "-".
Json rateJson(std::optional<double> hz)
{
    return hz ? Json(std::round(*hz * 1000) / 1000) : Json(nullptr);
}

// "2000/2000.0/2000" or "1000/1000"; "-" when nothing was measured.
std::string spreadText(const Spread &spread, bool withMean)
{
    if (spread.count == 0)
        return "-";
    return std::to_string(spread.min) + "/" + (withMean ? fixed(spread.mean(), 1) + "/" : "") +
           std::to_string(spread.max);
}

// One figure of a spread for the CSV: which is 0 for the shortest, 1 for the mean and 2 for the
// longest. Without mean, 1 falls through to the longest, so callers with no mean column pass 0 and
// 2. Nothing measured gives an empty cell, not "-", which keeps the column numeric.
std::string csvCell(const Spread &spread, bool mean, int which)
{
    if (spread.count == 0)
        return "";
    if (which == 0)
        return std::to_string(spread.min);
    if (which == 1 && mean)
        return fixed(spread.mean(), 1);
    return std::to_string(spread.max);
}

// What the count found beyond the figures: each a line for the text, an
// entry for the JSON, and whether it failed the run.
struct Verdicts {
    std::vector<std::string> lines;
    Json json = Json::array();
    bool failed = false;
};

// The state of --irq, filled in steps by runCount: asked first, then counted or a reason, and
// polledRising after the sampling. It must be final before a CountReport is built from it, because
// the verdicts are drawn in the constructor.
struct Interrupts {
    bool asked = false;
    bool counted = false;
    std::string reason; // why they were not counted
    std::string portIrq; // as the system names it: "7", "none"; "" unknown
    std::uint64_t polledRising = 0;
};

// Turns one finished count into verdicts and then into text, JSON or CSV. It keeps references to
// the options, lines, result and interrupt state, so those must outlive it and stay unchanged.
// Entry i of the result belongs to entry i of the lines throughout.
class CountReport {
public:
    CountReport(const CountOptions &options, const std::vector<const Line *> &lines,
                const CountResult &result, const Interrupts &irq)
        : m_options(options), m_lines(lines), m_result(result), m_irq(irq)
    {
        // Judging here, once, lets the const renderers read the same verdicts and completeness.
        // The members have their initial values by the time the constructor body runs.
        judge();
    }

    bool failed() const { return m_verdicts.failed; }

    std::string text(const std::string &label) const
    {
        std::string text = "count on " + label + " for " + seconds() + ": " +
                           counted(m_result.samples, "sample") + " (" +
                           fixed(samplesPerSecond(), 0) +
                           " per second), longest gap between samples " +
                           std::to_string(m_result.longestGapMicros) + " us\n" + unseenLine() +
                           "\n";
        if (!m_complete)
            text += incompleteLine() + "\n";
        text += column("line", 10, 1) + column("pin", 4, 1) + column("rising", 9, 1) +
                column("falling", 9, 1) + column("rate Hz", 12, 1) +
                column("period us min/mean/max", 26, 1) + column("high us min/max", 18, 1) +
                "low us min/max\n";
        // Rising and falling counts get ">=" in front when an unseen span may have hidden edges.
        // The spreads carry no such mark, as they come from periods and widths that were seen.
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const EdgeStats &stats = m_result.lines[i];
            text += column(m_lines[i]->name, 10, 1) + column(std::to_string(m_lines[i]->pin), 4, 1) +
                    column(atLeast() + std::to_string(stats.rising), 9, 1) +
                    column(atLeast() + std::to_string(stats.falling), 9, 1) +
                    column(rateText(rate(i)), 12, 1) +
                    column(spreadText(stats.period, true), 26, 1) +
                    column(spreadText(stats.high, false), 18, 1) + spreadText(stats.low, false) +
                    "\n";
        }
        text += "a pulse shorter than " + std::to_string(m_result.longestGapMicros) +
                " us may have come and gone between two samples unseen\n";
        for (const std::string &line : m_verdicts.lines)
            text += line + "\n";
        return text;
    }

    std::string json(const std::string &label) const
    {
        Json lines = Json::object();
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const EdgeStats &stats = m_result.lines[i];
            // The counts stay plain numbers here, so counts_are tells what the ">=" tells in the
            // text.
            lines[m_lines[i]->name] = {{"pin", m_lines[i]->pin},
                                       {"rising", stats.rising},
                                       {"falling", stats.falling},
                                       {"counts_are", m_complete ? "exact" : "at_least"},
                                       {"rate_hz", rateJson(rate(i))},
                                       {"period_us", spreadJson(stats.period, true)},
                                       {"high_us", spreadJson(stats.high, false)},
                                       {"low_us", spreadJson(stats.low, false)},
                                       {"edge_uncertainty_us", stats.uncertaintyMicros}};
        }
        // The entry stays null when --irq was not given, which differs from an object whose
        // counted is false: there the interrupts were asked for but could not be counted, and
        // reason says why.
        Json irq = nullptr;
        if (m_irq.asked) {
            // Both interrupt figures are null unless counted, so that a zero means no interrupt
            // arrived and not that nobody looked.
            irq = {{"counted", m_irq.counted},
                   {"interrupts", m_irq.counted ? Json(m_result.interrupts) : Json(nullptr)},
                   {"polled_rising", m_irq.polledRising},
                   {"missed_by_poll", m_irq.counted ? Json(missedByPoll()) : Json(nullptr)},
                   {"port_irq", m_irq.portIrq.empty() ? Json(nullptr) : Json(m_irq.portIrq)},
                   {"reason", m_irq.reason.empty() ? Json(nullptr) : Json(m_irq.reason)}};
        }
        Json record = {{"port", label}, {"lines", lines}, {"irq", irq}};
        Json summary = {{"duration_us", m_result.elapsedMicros},
                        {"samples", m_result.samples},
                        {"samples_per_second", std::llround(samplesPerSecond())},
                        {"longest_gap_us", m_result.longestGapMicros},
                        {"resolution_us", m_result.resolutionMicros}};
        addUnseenJson(record, summary, m_result.unseen, m_result.start);
        summary["complete"] = m_complete;
        summary["expectations"] = m_verdicts.json;
        summary["ok"] = !m_verdicts.failed;
        // The summary is moved into the record, so everything that belongs in it has to be added
        // above this line.
        record["summary"] = std::move(summary);
        return jsonText(record);
    }

    // Writes the header and the rows alone. Nothing in a row shows that its counts are a minimum;
    // csvSummary has to be told beside it for that.
    std::string csv() const
    {
        std::string text = "line,pin,rising,falling,rate_hz,period_min_us,period_mean_us,"
                           "period_max_us,high_min_us,high_max_us,low_min_us,low_max_us\n";
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const EdgeStats &stats = m_result.lines[i];
            // The cells must follow the order of the header. Period fills three columns, shortest,
            // mean and longest; high and low fill two each and pass 0 and 2 to skip the mean.
            text += std::string(m_lines[i]->name) + "," + std::to_string(m_lines[i]->pin) + "," +
                    std::to_string(stats.rising) + "," + std::to_string(stats.falling) + "," +
                    (rate(i) ? fixed(*rate(i), 3) : "") + "," + csvCell(stats.period, true, 0) + "," +
                    csvCell(stats.period, true, 1) + "," + csvCell(stats.period, true, 2) + "," +
                    csvCell(stats.high, false, 0) + "," + csvCell(stats.high, false, 2) + "," +
                    csvCell(stats.low, false, 0) + "," + csvCell(stats.low, false, 2) + "\n";
        }
        return text;
    }

    // What the CSV leaves to standard error.
    std::string csvSummary(const std::string &label) const
    {
        std::string text = label + ": " + counted(m_result.samples, "sample") + " in " + seconds() +
                           " (" + fixed(samplesPerSecond(), 0) +
                           " per second), longest gap between samples " +
                           std::to_string(m_result.longestGapMicros) + " us; " + unseenLine();
        if (!m_complete)
            text += "\n" + incompleteLine();
        for (const std::string &line : m_verdicts.lines)
            text += "\n" + line;
        return text;
    }

private:
    std::optional<double> rate(std::size_t i) const { return m_result.lines[i].rateHz(); }
    // Empty for an exact count, so it can be put before a number without a test: "2000" or
    // ">=2000".
    std::string atLeast() const { return m_complete ? "" : ">="; }
    std::string unseenLine() const
    {
        return unseenText(m_result.unseen, m_result.elapsedMicros, m_result.resolutionMicros);
    }
    std::string incompleteLine() const
    {
        return "the counts are the least there were: the port went unread for up to " +
               std::to_string(m_result.unseen.longestMicros) + " us, longer than half of " +
               std::to_string(m_shortestPeriod) +
               " us, and edges may have come and gone in that time";
    }
    // A verdict the sampling could not give, blamed on the sampling, with
    // what would have kept the port read.
    std::string unknownReason() const
    {
        return ": unknown, not judged: the port went unread for up to " +
               std::to_string(m_result.unseen.longestMicros) +
               " us, and edges may have come and gone in that time (--realtime, --irq for "
               "ack, or a quieter machine would help)";
    }
    // Whether an unseen span was long enough to hide a pulse: longer than
    // half the shortest period seen on a counted line, or than half the
    // period that --expect-rate names.
    void judgeCompleteness()
    {
        // Zero stands for "no period known yet", in this loop and in the test at the end.
        std::uint64_t shortest = 0;
        for (const EdgeStats &stats : m_result.lines) {
            // A line that completed no period is skipped, since its minimum was never measured.
            if (stats.period.count)
                shortest = shortest ? std::min(shortest, stats.period.min) : stats.period.min;
        }
        if (m_options.rate) {
            // The expected period joins in as well, so a line that is slower than expected, or
            // silent, is still held to the time scale that was asked about: 40 Hz names 25000 us.
            const auto named = static_cast<std::uint64_t>(std::llround(1e6 / m_options.rate->hz));
            shortest = shortest ? std::min(shortest, named) : named;
        }
        m_shortestPeriod = shortest;
        // Widened to 64 bits before the doubling, so the product cannot wrap. With a shortest
        // period of 25000 us, an unseen span of 12500 us still counts as complete, and one of
        // 12501 us does not.
        m_complete = m_result.unseen.spans == 0 || shortest == 0 ||
                     static_cast<std::uint64_t>(m_result.unseen.longestMicros) * 2 <= shortest;
    }
    double samplesPerSecond() const
    {
        // A run that ended with no time elapsed yields 0 instead of a division by zero. Otherwise
        // 500000 samples in 2000000 us make 250000 per second.
        return m_result.elapsedMicros
                   ? static_cast<double>(m_result.samples) * 1e6 /
                         static_cast<double>(m_result.elapsedMicros)
                   : 0.0;
    }
    std::string seconds() const
    {
        return fixed(static_cast<double>(m_result.elapsedMicros) / 1e6, 3) + " s";
    }
    std::uint64_t missedByPoll() const
    {
        // The subtraction is unsigned, so it is made only when the interrupts are ahead: 1000
        // interrupts against 997 polled rises give 3, and 997 against 1000 give 0, not a huge
        // number.
        return m_result.interrupts > m_irq.polledRising ? m_result.interrupts - m_irq.polledRising
                                                        : 0;
    }

    // A verdict the sampling could not give fails the run all the same:
    // what was asked was not shown.
    static const char *verdictName(std::optional<bool> met)
    {
        return !met ? "unknown" : *met ? "met" : "missed";
    }
    static Json metJson(std::optional<bool> met) { return met ? Json(*met) : Json(nullptr); }

    // Fills m_verdicts, with up to two entries for a named line: one for the rate and one for the
    // pulses, judged apart from each other. Completeness comes first because both depend on it:
    // met stays empty, meaning unknown, where hidden edges could change the answer.
    void judge()
    {
        judgeCompleteness();
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            // Lines counted without being named, such as Ack added for --irq, appear in the table
            // but are held to no expectation.
            if (!isNamed(m_lines[i]))
                continue;
            const std::string name = m_lines[i]->name;
            if (m_options.rate) {
                const ExpectedRate &expected = *m_options.rate;
                const std::optional<double> measured = rate(i);
                // Periods seen whole are true, but with edges maybe hidden
                // in an unseen span the rate is not known to be the line's.
                std::optional<bool> met;
                std::string said = name + ": ";
                Json json = {{"line", name},
                             {"rate_hz", expected.hz},
                             {"tolerance_hz", expected.tolerance},
                             {"measured_hz", rateJson(measured)},
                             {"off_hz", nullptr}};
                if (measured) {
                    // A signed difference: positive when the line runs fast. For 41.5 Hz against
                    // 40±2 it is +1.5, which is within.
                    const double off = *measured - expected.hz;
                    json["off_hz"] = std::round(off * 1000) / 1000;
                    said += fixed(*measured, 3) + " Hz, expected " + expected.given + " Hz: " +
                            (off >= 0 ? "+" : "") + fixed(off, 3) + " Hz off";
                    if (m_complete) {
                        // Compares the unrounded difference. A rate off by 2.0004 Hz prints as
                        // +2.000 and is still outside a tolerance of 2.
                        met = std::abs(off) <= expected.tolerance;
                        said += std::string(", ") + (*met ? "within" : "outside") +
                                " the tolerance of " + fixed(expected.tolerance, 3) + " Hz";
                    }
                } else {
                    // With every moment seen, no period is a rate of none.
                    said += "no whole period seen, expected " + expected.given + " Hz";
                    if (m_complete)
                        met = false;
                }
                if (!met)
                    said += unknownReason();
                // An empty optional differs from true as well, so unknown fails the run just as a
                // missed expectation does.
                m_verdicts.failed |= met != true;
                json["verdict"] = verdictName(met);
                json["met"] = metJson(met);
                m_verdicts.lines.push_back(said);
                m_verdicts.json.push_back(json);
            }
            if (m_options.pulses) {
                const std::uint64_t expected = *m_options.pulses;
                const std::uint64_t seen = m_result.lines[i].rising;
                // Counts that are the least there were still show too many.
                std::optional<bool> met;
                // With 100 expected: a complete count of 97 is missed by 3. An incomplete count of
                // 97, or even of 100, stays unknown, as more pulses may have gone by. An
                // incomplete 103 is already 3 too many, and hidden edges could only add to that.
                if (m_complete)
                    met = seen == expected;
                else if (seen > expected)
                    met = false;
                m_verdicts.failed |= met != true;
                std::string said = name + ": " + atLeast() + counted(seen, "pulse") +
                                   " counted, " + std::to_string(expected) + " expected";
                // An excess is told even for an incomplete count; a shortfall is told only when
                // the count is exact, because the pulses lacking may just have been unseen. The
                // JSON follows the same rule by giving null for missed when the verdict is
                // unknown.
                if (seen > expected)
                    said += ": " + std::to_string(seen - expected) + " extra";
                else if (seen < expected && m_complete)
                    said += ": " + std::to_string(expected - seen) + " missed";
                if (!met)
                    said += unknownReason();
                m_verdicts.lines.push_back(said);
                m_verdicts.json.push_back(
                    {{"line", name},
                     {"pulses", expected},
                     {"counted", seen},
                     {"missed", !met ? Json(nullptr) : Json(seen < expected ? expected - seen : 0)},
                     {"extra", seen > expected ? seen - expected : 0},
                     {"verdict", verdictName(met)},
                     {"met", metJson(met)}});
            }
        }
        if (m_irq.asked)
            judgeInterrupts();
    }

    // Adds the interrupt verdict to the text lines; the JSON has its own irq object for this.
    // Failing to count what --irq asked for fails the run, but a low or zero interrupt count is
    // reported without failing it.
    void judgeInterrupts()
    {
        const std::string irqLine =
            m_irq.portIrq.empty() ? "" : " (its IRQ: " + m_irq.portIrq + ")";
        if (!m_irq.counted) {
            m_verdicts.failed = true;
            m_verdicts.lines.push_back("interrupts not counted: " + m_irq.reason);
            return;
        }
        std::string said = "interrupts on ack: " + std::to_string(m_result.interrupts) +
                           "; the poll saw ack rise " + counted(m_irq.polledRising, "time") +
                           " and missed " + std::to_string(missedByPoll());
        if (m_result.interrupts == 0) {
            said += "\nno interrupt arrived";
            // Both spellings are treated as a port without an IRQ. An empty name means the system
            // did not say, and then no cause is offered. With an IRQ present, the polled rises
            // tell a silent input from a signal that raised no interrupt.
            if (m_irq.portIrq == "none" || m_irq.portIrq == "-1")
                said += ": the port has no IRQ (none configured; parport_pc's irq= option, "
                        "for example irq=7, or the BIOS setup gives it one)";
            else if (!m_irq.portIrq.empty())
                said += irqLine + (m_irq.polledRising
                                       ? ": ack rose, so the card may not raise its interrupt"
                                       : ": ack did not rise either");
        }
        m_verdicts.lines.push_back(said);
    }

    // Compares addresses, not names: the lines counted are copied as pointers from the named ones,
    // so identity is enough.
    bool isNamed(const Line *line) const
    {
        return std::find(m_options.named.begin(), m_options.named.end(), line) !=
               m_options.named.end();
    }

    // References, not copies: runCount keeps all four alive until the report has been written.
    const CountOptions &m_options;
    const std::vector<const Line *> &m_lines;
    const CountResult &m_result;
    const Interrupts &m_irq;
    Verdicts m_verdicts;
    bool m_complete = true;
    // Kept beside m_complete so that incompleteLine can name the period the unseen span was
    // measured against.
    std::uint64_t m_shortestPeriod = 0;
};

// Dereferenced without a test, so "ack" must stay a name that findLine knows. Callers compare its
// address with the pointers in the line list.
const Line &ackLine() { return *findLine("ack"); }

Shown repeatedOperands()
{
    Shown shown;
    shown.repeated = true;
    return shown;
}

// Runs one count from opened port to written report. Lines are checked before interrupts are
// armed, so a refused line leaves nothing to undo. After the sampling, interrupts are disarmed and
// irq is completed, and only then is the report built and written.
int runCount(Session &session, const CountOptions &options)
{
    std::uint8_t control = 0;
    ports::Port *port = session.portWithControl(control);
    if (!port)
        return kExitFailure;
    const bool dataInputs = dataLinesAreInputs(control);
    std::vector<const Line *> lines = options.named;
    for (const Line *line : lines) {
        // Whether a data line is an input depends on the control register, so this is tested here
        // with the port open and not in checkedOptions.
        if (drivenByPort(*line, control)) {
            session.error(std::string(line->name) + " is driven by " + port->label() +
                          ", which is not in input mode: count counts the status lines, and "
                          "the data lines of a port in input mode");
            return kExitFailure;
        }
    }
    // Without LINE the choice follows the port's mode. options.named stays empty, so the report
    // judges none of these lines.
    if (lines.empty())
        lines = watchedLines(dataInputs);
    Interrupts irq;
    irq.asked = options.irq;
    // The interrupts are told beside the poll's view of Ack.
    if (options.irq && std::find(lines.begin(), lines.end(), &ackLine()) == lines.end())
        lines.push_back(&ackLine());

    // No register is written for the interrupts: the system arms them where
    // it counts them (ppdev sets the port's enable bit on the claim, and
    // parport_pc keeps that bit out of a control write).
    if (options.irq) {
        // Read before the test below, so the report can name the port's IRQ even where the
        // interrupts cannot be counted.
        irq.portIrq = port->interruptLine();
        if (!port->countsInterrupts()) {
            irq.reason = "this system does not count the port's interrupts";
        } else {
            // A refusal does not stop the run: the edges are still polled and reported, and the
            // reason ends up in a verdict that fails it.
            irq.counted = port->enableInterrupts(true);
            if (!irq.counted)
                irq.reason = port->failure().text();
        }
    }

    PortInterrupts interrupts(*port);
    StopRequest stop;
    // A copy, because the options are const and the realtime flag depends on whether the mode was
    // actually entered, not on whether it was asked for.
    CountLimits limits = options.limits;
    const auto mode = applyRealtime(session, options.realtime);
    limits.realtime = mode && mode->entered();
    // The counter gets the interrupt source only if arming succeeded; the null pointer means
    // polling alone.
    CountResult result =
        countEdges(*port, lines, limits, stop.flag(), irq.counted ? &interrupts : nullptr);
    int status = kExitOk;
    if (irq.counted) {
        port->enableInterrupts(false);
        // Interrupts that failed during the run are withdrawn as a whole: counted goes back to
        // false, so the report gives a reason in place of a partial figure.
        if (result.interruptsFailed) {
            irq.counted = false;
            irq.reason = port->failure().text();
        }
    }
    // The report is still written after a port failure, with what was counted up to then; the
    // status carries the failure to the end.
    if (result.portFailed) {
        session.portFailed(*port, "stopped answering");
        status = kExitFailure;
    }
    // Ack's place in the list is also its place in the results. It is always there under --irq;
    // without --irq it may be missing, and the figure then goes unused.
    const auto ack = std::find(lines.begin(), lines.end(), &ackLine());
    if (ack != lines.end())
        irq.polledRising = result.lines[static_cast<std::size_t>(ack - lines.begin())].rising;

    const CountReport report(options, lines, result, irq);
    switch (options.format) {
    case CountFormat::Text: session.out().write(report.text(port->label())); break;
    case CountFormat::Json: session.out().write(report.json(port->label())); break;
    case CountFormat::Csv:
        // Standard output gets the table alone, so it can be piped into another program; the
        // summary and verdicts go to standard error.
        session.out().write(report.csv());
        session.error(report.csvSummary(port->label()));
        break;
    }
    stop.finished();
    // Either cause is enough: a failed verdict, or a port that stopped answering.
    return report.failed() ? kExitFailure : status;
}

// The words as the command line gave them, unchecked. An empty optional means the option was
// absent, which checkedOptions keeps apart from a value that does not parse.
struct CountWords {
    std::vector<std::string> operands;
    std::optional<std::string> duration;
    std::optional<std::string> rate;
    std::optional<std::string> pulses;
    std::optional<std::string> format;
    bool irq = false;
    bool realtime = false;
};

// Turns the words into options or throws a UsageError naming the bad word. It touches no port, so
// a typing mistake is told before a session is begun.
CountOptions checkedOptions(const CountWords &words)
{
    CountOptions options;
    for (const std::string &name : words.operands) {
        const Line *line = findLine(name);
        if (!line || pinOf(*line).direction == pinout::Direction::Output)
            throw UsageError("'" + name +
                             "' is not an input line (ack, busy, paperend, select, error, d0 to "
                             "d7 in input mode, or pN)");
        // A line given twice is counted and judged once, in the place where it first appeared.
        if (std::find(options.named.begin(), options.named.end(), line) == options.named.end())
            options.named.push_back(line);
    }
    if (words.duration) {
        options.limits.durationMicros = parseDurationMicros(*words.duration);
        // A duration of zero parses but is refused as well, since it would leave no time to
        // sample.
        if (!options.limits.durationMicros || *options.limits.durationMicros == 0)
            throw UsageError(durationError("--for", *words.duration, "10s, 500ms or 250us"));
    }
    if (words.rate) {
        options.rate = parseExpectedRate(*words.rate);
        if (!options.rate)
            throw UsageError("--expect-rate takes HZ or HZ±TOL (40, 40±2, 40+-2, 12500±5%), not '" +
                             *words.rate + "'");
    }
    if (words.pulses) {
        options.pulses = parseCount(*words.pulses);
        if (!options.pulses)
            throw UsageError("--expect-count takes a whole number from 1, not '" + *words.pulses +
                             "'");
    }
    // Without a named line the report would judge nothing and the expectation would pass
    // unnoticed. When both options are given, the message names --expect-rate.
    if ((options.rate || options.pulses) && options.named.empty())
        throw UsageError(std::string(options.rate ? "--expect-rate" : "--expect-count") +
                         " needs the LINE it is about (count error --expect-rate 40±2)");
    if (words.format) {
        if (*words.format == "text")
            options.format = CountFormat::Text;
        else if (*words.format == "json")
            options.format = CountFormat::Json;
        else if (*words.format == "csv")
            options.format = CountFormat::Csv;
        else
            throw UsageError("--format takes text, json or csv, not '" + *words.format + "'");
    }
    options.irq = words.irq;
    options.realtime = words.realtime;
    return options;
}

} // namespace

void addCountVerb(Tool &tool)
{
    CLI::App &verb = tool.addVerb(
        "count", "count the edges of the inputs, with their rate and widths",
        "Samples the inputs as fast as the port allows, for --for or until Ctrl+C,\n"
        "and counts each line's rising and falling edges. For each line it tells the\n"
        "rate, the period from one rising edge to the next (shortest, mean, longest)\n"
        "and how long it stayed high and low, all in microseconds, and for the run\n"
        "the longest gap between two samples: a pulse shorter than that may have come\n"
        "and gone unseen. Without LINE it counts the five status lines, and the data\n"
        "lines too when the port is in input mode. It writes no register.\n"
        "Exit status 1 when an expectation is not met.\n");
    // Shared ownership, because parsing happens after this function has returned: the callback
    // holds a copy of the pointer, which keeps the fields alive until it runs.
    auto words = std::make_shared<CountWords>();
    tool.addOperands(verb, "LINE", "ack, busy, paperend, select, error, d0 to d7, or pN",
                     words->operands, repeatedOperands());
    tool.addValue(verb, "--for", "DURATION", "stop after this long (10s, 500ms, 1m)",
                  words->duration);
    tool.addValue(verb, "--expect-rate", "HZ[+-TOL]",
                  "say how far each LINE's rate is from HZ, and fail\n"
                  "outside TOL (40±2, 40+-2, 12500±5%; 1% without)",
                  words->rate);
    tool.addValue(verb, "--expect-count", "N",
                  "say how many pulses (rising edges) of each LINE\n"
                  "were missed or extra, and fail unless N",
                  words->pulses);
    tool.addFlag(verb, "--irq",
                 "also count the port's interrupts on Ack, and say how\n"
                 "many of them the poll missed (Linux)",
                 words->irq);
    tool.addValue(verb, "--format", "text|json|csv",
                  "text (the default): a row a line and the verdicts;\n"
                  "json: one object with lines, irq and summary;\n"
                  "csv: a header and a row a line, the summary on\n"
                  "standard error",
                  words->format);
    addRealtimeFlag(tool, verb, words->realtime);
    // The words are checked before runVerb is called, so its work starts with valid options. The
    // tool is captured by reference and must outlive the verb.
    verb.callback([&tool, words] {
        const CountOptions options = checkedOptions(*words);
        tool.runVerb([&](Session &session) { return runCount(session, options); });
    });
}

} // namespace pinlamp::cli
