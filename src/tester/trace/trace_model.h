#pragma once

#include "tester/trace/sample_ring.h"
#include "tester/trace/trace_history.h"
#include "tester/trace/trace_lines.h"
#include "tester/trace/trace_sampler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pinlamp {
class PortGate;
}

namespace pinlamp::trace {

// The spans a picture can show, the sampling rates and the trigger's places
// in the span, in the order the window offers them, each with the one it
// starts at.
inline constexpr std::array<int, 4> kSpanSeconds{1, 2, 5, 10};
static_assert(kSpanSeconds.back() * 1'000'000LL == kLongestSpanMicros);
inline constexpr std::size_t kDefaultSpan = 1; // 2 s
inline constexpr std::array<Rate, 4> kRates{Rate::Fastest, Rate::Hz100k, Rate::Hz10k, Rate::Hz1k};
inline constexpr std::size_t kDefaultRate = 2; // 10 kHz
inline constexpr std::array<double, 5> kTriggerPositions{0.1, 0.25, 0.5, 0.75, 0.9};
inline constexpr std::size_t kDefaultTriggerPosition = 1; // 25 %
std::string rateCaption(Rate rate);
std::string spanCaption(int seconds);
// "25 %".
std::string positionCaption(double position);
// A line's row heading: its name and pin, in the form's words.
std::string lineCaption(std::size_t line);
// A band's count: "1 фронт", "3 фронта", "25 фронтов".
std::string edgeCountCaption(std::uint64_t edges);

// The words of the trace window, the same in every view.
namespace words {
inline constexpr const char *kSpan = "Интервал:";
inline constexpr const char *kRate = "Частота:";
inline constexpr const char *kPause = "Пауза";
inline constexpr const char *kResume = "Продолжить";
inline constexpr const char *kTriggerLine = "Запуск по:";
inline constexpr const char *kRising = "фронт";
inline constexpr const char *kFalling = "спад";
inline constexpr const char *kArm = "Запуск";
inline constexpr const char *kSave = "Сохранить VCD…";
inline constexpr const char *kSaveTitle = "Сохранить осциллограмму";
inline constexpr const char *kSaveFailed = "Файл VCD не сохранён: ";
} // namespace words

// The columns of one line that differ from the picture before: [first, last],
// none when first > last.
struct Dirty {
    std::size_t first = 1;
    std::size_t last = 0;
    bool any() const { return first <= last; }
};

// A mark on the time axis: its column and what it reads.
struct Tick {
    std::size_t column;
    std::string text;
};

// The trace window's whole state, with no window: the sampling thread on the
// form's connection, the last seconds of the 17 lines, the span, pause,
// trigger and cursors, turned into columns per line so that a view only
// paints. Everything but the sampling runs on the window's thread.
class TraceModel {
public:
    TraceModel();
    ~TraceModel();
    TraceModel(const TraceModel &) = delete;
    TraceModel &operator=(const TraceModel &) = delete;

    // Samples `adapter` (LPT_378 or LPT_278) through the gate at `rate`.
    void start(std::shared_ptr<PortGate> gate, std::uint8_t adapter, Rate rate);
    // Ends the sampling thread; returns when it has ended.
    void stop();
    bool sampling() const { return m_sampler && m_sampler->running(); }
    // Follows the port the form selects: a new port starts a new picture.
    void setAdapter(std::uint8_t adapter);
    void setRate(Rate rate);
    Rate rate() const { return m_rate; }

    // Takes in what the sampling thread gathered; true when the picture
    // may have changed.
    bool collect();

    void setSpanSeconds(int seconds);
    int spanSeconds() const { return m_spanSeconds; }

    // Pause (or resume, after a pause or a trigger).
    void togglePause();
    // Frozen by a pause or a trigger that fired.
    bool frozen() const { return m_history.paused(); }
    void armTrigger(const Trigger &trigger);
    bool waitingForTrigger() const { return m_history.armed(); }

    // Builds the picture `width` columns wide; the dirty ranges say what
    // changed since the picture before (all of it after a resize).
    void refresh(std::size_t width);
    std::size_t width() const { return m_width; }
    const std::vector<Column> &columns(std::size_t line) const { return m_columns[line]; }
    Dirty dirty(std::size_t line) const { return m_dirty[line]; }
    std::vector<Tick> ticks() const;

    // Cursors 0 and 1, placed at a column of the picture shown.
    void setCursor(int which, std::size_t column);
    // The column a cursor stands at, when it is in the picture.
    std::optional<std::size_t> cursorColumn(int which) const;
    // "Δt = ..., 1/Δt = ..., разрешение ..." once both are set; "" before.
    std::string cursorText() const;
    std::optional<CursorReading> cursorReading() const;

    // The rate reached, the longest interval between two samples and what
    // it means, and the state of the port and the trigger.
    std::string statusText() const;

    // The span shown as VCD, as pinlamp-cli watch writes it; the file is
    // replaced only when the record is whole. "" or what failed.
    std::string saveVcd(const std::string &path) const;

    // The picture's time span, for tests and the VCD.
    std::int64_t viewEndMicros() const { return m_viewEnd; }
    std::int64_t spanMicros() const { return std::int64_t(m_spanSeconds) * 1'000'000; }
    const TraceHistory &history() const { return m_history; }
    // Adds a sample as the sampling thread would (tests).
    void addSample(const Sample &sample) { m_history.add(sample); }

private:
    std::int64_t columnTime(std::size_t column) const;
    void restart();

    SampleRing m_ring;
    std::unique_ptr<TraceSampler> m_sampler;
    std::shared_ptr<PortGate> m_gate;
    std::shared_ptr<std::atomic<std::uint8_t>> m_adapter;
    Rate m_rate = kRates[kDefaultRate];
    TraceHistory m_history;
    std::vector<Sample> m_drained;
    int m_spanSeconds = kSpanSeconds[kDefaultSpan];
    std::size_t m_width = 0;
    std::int64_t m_viewEnd = 0;
    std::array<std::vector<Column>, kLineCount> m_columns;
    std::array<Dirty, kLineCount> m_dirty;
    std::array<std::optional<std::int64_t>, 2> m_cursors;
};

} // namespace pinlamp::trace
