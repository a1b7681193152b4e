/*
 * Runs the sampling of a port and prepares what the trace window shows. A TraceSampler reads
 * through GatedPort into m_ring; collect() moves the samples from there to m_history, and
 * refresh() turns the history into columns and notes which of them changed. New samples thus reach
 * the picture by collect() and then refresh(). Ticks, cursors and saveVcd() rely on the m_width or
 * m_viewEnd left by the last refresh(). The adapter number is shared with the port object as an
 * atomic, so it can be read from the sampling side.
 */
#include "tester/trace/trace_model.h"

#include "tester/trace/trace_record.h"

#include "acquisition/acquisition.h"

#include "lptio/lpt_connection.h"
#include "lptio/shared_connection.h"
#include "ports/port.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace pinlamp::trace {

namespace {

// 262,144 samples, about 2.6 seconds at 100 kHz, is how long the window may go without collect()
// before samples are dropped.
constexpr std::size_t kRingSize = 1 << 18;
constexpr std::size_t kDrainAtOnce = 4096;

// The adapter the window shows, read through the window's connection
// under its lock: the three registers a sample, as the driver reads them.
class GatedPort : public ports::Port {
public:
    GatedPort(std::shared_ptr<PortGate> gate, std::shared_ptr<std::atomic<std::uint8_t>> adapter)
        : Port(ports::PortId::lpt(1), "trace"), m_gate(std::move(gate)), m_adapter(std::move(adapter))
    {
    }
    bool transfer(std::span<ports::Access> batch) override
    {
        // Loaded once per batch, so that the registers of one sample come from the same adapter
        // even if the number changes meanwhile.
        const std::uint8_t selector = m_adapter->load(std::memory_order_relaxed);
        const bool reached = m_gate->visit([&](LptConnection &connection) {
            for (ports::Access &access : batch)
                access.value = connection.ReadPort(selector, static_cast<std::uint8_t>(access.reg));
        });
        return reached || fail({"error", 0, "the connection is gone", {}});
    }
    bool read(ports::Register reg, std::uint8_t &value) override
    {
        ports::Access access{reg};
        if (!transfer({&access, 1}))
            return false;
        value = access.value;
        return true;
    }
    bool write(ports::Register, std::uint8_t) override
    {
        return fail({"error", 0, "the trace writes nothing", {}});
    }

private:
    // Shared with the model, so both live at least as long as this port.
    std::shared_ptr<PortGate> m_gate;
    std::shared_ptr<std::atomic<std::uint8_t>> m_adapter;
};

// A number with a decimal comma, as the window's language writes it.
std::string decimal(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    std::string out = text;
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

// A time for a person: microseconds, milliseconds or seconds, whichever
// reads best.
std::string duration(std::int64_t micros)
{
    // The sign is left out of the choice of unit. 999 stays "999 мкс", 1,500 becomes "1,500 мс",
    // 12,500 "12,50 мс" and 2,500,000 "2,500 с".
    const double magnitude = std::fabs(double(micros));
    if (magnitude < 1000)
        return std::to_string(micros) + " мкс";
    if (magnitude < 1'000'000)
        return decimal(double(micros) / 1000, magnitude < 10'000 ? 3 : 2) + " мс";
    return decimal(double(micros) / 1'000'000, 3) + " с";
}

// Seconds with no more decimals than they need: "1,5 с", "2 с".
std::string seconds(std::int64_t micros)
{
    // The three decimals put a comma in the text, and trimming stops there, so the zeros of a
    // whole number survive: "10,000" becomes "10," and then "10".
    std::string text = decimal(double(micros) / 1'000'000, 3);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == ',')
        text.pop_back();
    return text + " с";
}

std::string frequency(double hertz)
{
    if (hertz >= 1'000'000)
        return decimal(hertz / 1'000'000, 3) + " МГц";
    if (hertz >= 1000)
        return decimal(hertz / 1000, 3) + " кГц";
    return decimal(hertz, 2) + " Гц";
}

} // namespace

std::string rateCaption(Rate rate)
{
    switch (rate) {
    case Rate::Fastest: return "Максимальная";
    case Rate::Hz100k: return "100 кГц";
    case Rate::Hz10k: return "10 кГц";
    case Rate::Hz1k: return "1 кГц";
    }
    return {};
}

std::string spanCaption(int seconds) { return std::to_string(seconds) + " с"; }

std::string positionCaption(double position)
{
    // Adding 0.5 before the cut rounds to the nearest percent: 0.256 gives "26 %". This holds for
    // positions that are not negative.
    return std::to_string(int(position * 100 + 0.5)) + " %";
}

std::string edgeCountCaption(std::uint64_t edges)
{
    // Russian picks the noun's form by the last digit, except for 11 to 14: "21 фронт", "22
    // фронта", but "11 фронтов" and "112 фронтов".
    const std::uint64_t lastTwo = edges % 100, last = edges % 10;
    const char *word = "фронтов";
    if (last == 1 && lastTwo != 11)
        word = "фронт";
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        word = "фронта";
    return std::to_string(edges) + " " + word;
}

std::string lineCaption(std::size_t line)
{
    // The index is not checked and must be below kLineCount.
    return std::string(kTraceLines[line].name) + " (" + std::to_string(kTraceLines[line].pin) +
           ")";
}

TraceModel::TraceModel()
    : m_ring(kRingSize), m_adapter(std::make_shared<std::atomic<std::uint8_t>>(0)),
      m_drained(kDrainAtOnce)
{
}

// Sampling has to end before the ring that the sampler was given is destroyed.
TraceModel::~TraceModel() { stop(); }

void TraceModel::start(std::shared_ptr<PortGate> gate, std::uint8_t adapter, Rate rate)
{
    // The running sampler stops before the gate and the adapter are exchanged.
    stop();
    m_gate = std::move(gate);
    m_adapter->store(adapter, std::memory_order_relaxed);
    m_rate = rate;
    restart();
}

void TraceModel::restart()
{
    // The ring allows one writer, so the old sampler must have stopped before another starts on
    // it.
    if (m_sampler)
        m_sampler->stop();
    // Until start() has supplied a gate there is nothing to sample.
    if (!m_gate)
        return;
    m_history.setResolution(acquisition::resolutionMicros(intervalMicros(m_rate)));
    m_history.samplingRestarts();
    m_sampler = std::make_unique<TraceSampler>(std::make_unique<GatedPort>(m_gate, m_adapter), m_ring);
    m_sampler->start(m_rate);
}

void TraceModel::stop()
{
    if (m_sampler)
        m_sampler->stop();
}

void TraceModel::setAdapter(std::uint8_t adapter)
{
    if (m_adapter->load(std::memory_order_relaxed) == adapter)
        return;
    // The thread stops first, so that no sample of the old port lands in
    // the new picture.
    stop();
    // Empties the ring into the history about to be thrown away; samples left there would turn up
    // in the new one.
    collect();
    // A pause, a trigger and the resolution go with the old history; restart() sets the resolution
    // again.
    m_history = TraceHistory();
    m_cursors = {};
    m_adapter->store(adapter, std::memory_order_relaxed);
    if (m_gate)
        restart();
}

void TraceModel::setRate(Rate rate)
{
    if (rate == m_rate)
        return;
    m_rate = rate;
    // While sampling is stopped, the new rate is just remembered.
    if (sampling())
        restart();
}

bool TraceModel::collect()
{
    bool any = false;
    while (const std::size_t count = m_ring.drain(m_drained.data(), m_drained.size())) {
        for (std::size_t i = 0; i < count; ++i)
            m_history.add(m_drained[i]);
        any = true;
        // A batch shorter than the buffer means the ring was emptied, so the loop ends here rather
        // than chase samples that keep arriving.
        if (count < m_drained.size())
            break;
    }
    return any;
}

void TraceModel::setSpanSeconds(int seconds)
{
    // Values between the two ends are accepted even if the list does not hold them.
    m_spanSeconds = std::clamp(seconds, kSpanSeconds.front(), kSpanSeconds.back());
}

void TraceModel::togglePause()
{
    // The same call also cancels a trigger that is still waiting for its edge.
    if (frozen() || waitingForTrigger())
        m_history.resume();
    else
        m_history.pause();
}

// The span is taken at this call; setting another one later does not move the moment of the
// freeze.
void TraceModel::armTrigger(const Trigger &trigger) { m_history.arm(trigger, spanMicros()); }

void TraceModel::refresh(std::size_t width)
{
    const bool resized = width != m_width;
    m_width = width;
    const std::int64_t span = spanMicros();
    std::int64_t end = m_history.viewEndMicros(span);
    if (!frozen() && width > 0) {
        // A live picture moves by whole columns, so that a steady line
        // draws the same columns from one picture to the next.
        const std::int64_t column = end * std::int64_t(width) / span;
        // With a span of 1,000,000 and 400 columns, a column is 2,500 wide: an end of 1,001,234
        // gives column 400 and moves back to 1,000,000.
        end = column * span / std::int64_t(width);
    }
    m_viewEnd = end;
    for (std::size_t line = 0; line < kLineCount; ++line) {
        std::vector<Column> columns = m_history.columns(line, end, span, width);
        Dirty dirty;
        for (std::size_t x = 0; x < width; ++x) {
            const Column &now = columns[x];
            // After a resize the old columns mean other times, so the whole width counts as
            // changed. Otherwise the dirty range runs from the first to the last difference,
            // including equal columns between them.
            const bool same = !resized && x < m_columns[line].size() && m_columns[line][x] == now;
            if (!same) {
                if (!dirty.any())
                    dirty.first = x;
                dirty.last = x;
            }
        }
        m_dirty[line] = dirty;
        m_columns[line] = std::move(columns);
    }
}

std::int64_t TraceModel::columnTime(std::size_t column) const
{
    // With a span of 1,000,000 and 400 columns, column 0 gives 1,250 past the start. m_width must
    // not be 0 here.
    const std::int64_t span = spanMicros();
    const std::int64_t start = m_viewEnd - span;
    // The middle of the column.
    return start + (span * (2 * std::int64_t(column) + 1)) / (2 * std::int64_t(m_width));
}

std::vector<Tick> TraceModel::ticks() const
{
    std::vector<Tick> ticks;
    if (m_width == 0)
        return ticks;
    const std::int64_t span = spanMicros();
    constexpr int kDivisions = 10;
    for (int i = 0; i <= kDivisions; ++i) {
        // With 400 columns and a span of 2 seconds, the middle tick is column 200, labelled "−1
        // с". The last would be column 400, one past the end, and is held at 399.
        const std::size_t column =
            std::min(m_width - 1, std::size_t(double(m_width) * i / kDivisions));
        const std::int64_t before = span * (kDivisions - i) / kDivisions;
        ticks.push_back({column, before == 0 ? "0" : "−" + seconds(before)});
    }
    return ticks;
}

void TraceModel::setCursor(int which, std::size_t column)
{
    if (m_width == 0 || (which != 0 && which != 1))
        return;
    // The cursor is kept as a time, not a column, so it travels left with a live picture.
    m_cursors[std::size_t(which)] = columnTime(std::min(column, m_width - 1));
}

std::optional<std::size_t> TraceModel::cursorColumn(int which) const
{
    const auto &cursor = m_cursors[std::size_t(which == 1)];
    const std::int64_t span = spanMicros();
    const std::int64_t start = m_viewEnd - span;
    // A cursor that has left the span shown has no column, but its time stays set and
    // cursorReading() still uses it.
    if (!cursor || m_width == 0 || *cursor < start || *cursor > m_viewEnd)
        return std::nullopt;
    // The inverse of columnTime(): 1,250 past the start gives 1,250 * 400 / 1,000,000 = 0. A
    // cursor exactly at the right end would give m_width, hence the limit below.
    const auto column = std::size_t((*cursor - start) * std::int64_t(m_width) / span);
    return std::min(column, m_width - 1);
}

std::optional<CursorReading> TraceModel::cursorReading() const
{
    if (!m_cursors[0] || !m_cursors[1])
        return std::nullopt;
    CursorReading reading = m_history.reading(*m_cursors[0], *m_cursors[1]);
    // A cursor stands on a column: the time is no finer than a column.
    const std::int64_t column = m_width ? spanMicros() / std::int64_t(m_width) : 0;
    // A span of 10 seconds over 1,000 columns gives at least 10,000 microseconds, however fast the
    // sampling.
    reading.resolutionMicros = std::max(reading.resolutionMicros, column);
    return reading;
}

std::string TraceModel::cursorText() const
{
    const auto reading = cursorReading();
    if (!reading)
        return m_cursors[0] ? "Курсор 2: правая кнопка мыши" : "Курсоры: левая и правая кнопки мыши";
    std::string text = "Δt = " + duration(reading->micros);
    if (reading->micros > 0)
        text += ", 1/Δt = " + frequency(reading->hertz);
    return text + " (разрешение " + duration(reading->resolutionMicros) + ")";
}

std::string TraceModel::statusText() const
{
    std::string text;
    if (m_sampler && m_sampler->failed())
        text = "Порт недоступен, выборка остановлена. ";
    text += "Выборка: " + decimal(m_history.samplesPerSecond(), 0) + " в секунду";
    const std::int64_t gap = m_history.longestGapMicros();
    if (gap > 0)
        text += ", наибольший промежуток " + duration(gap) + ": импульс короче может быть пропущен";
    if (m_ring.dropped() > 0)
        text += "; окно не успевало, пропущено выборок: " + std::to_string(m_ring.dropped());
    if (waitingForTrigger())
        text += ". Ожидание запуска…";
    else if (frozen())
        text += ". Остановлено";
    return text;
}

std::string TraceModel::saveVcd(const std::string &path) const
{
    // The span saved ends where the last refresh() put the picture's end, not at the newest
    // sample.
    const std::int64_t end = m_viewEnd;
    if (m_history.empty())
        return "нет выборок для записи";
    // The record starts where the samples do, not before them.
    const std::int64_t start = std::max(end - spanMicros(), m_history.knownFromMicros());
    std::vector<std::pair<std::int64_t, std::int64_t>> unseen;
    for (const TraceHistory::Unseen &span : m_history.unseen(start, end))
        unseen.emplace_back(span.from, span.to);
    // The levels at `start` open the record, and changes() adds what came strictly after it, so a
    // change at `start` is not written twice.
    return writeVcd(path, m_history.levelsAt(start), m_history.changes(start, end), start, end,
                    unseen);
}

} // namespace pinlamp::trace
