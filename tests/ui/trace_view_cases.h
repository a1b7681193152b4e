#pragma once
// The black-box cases that every view of the trace passes, written once:
// each view's test gives a driver that works its window as a user would
// (the menu, the keys, the window's own controls, the mouse) and reads what
// it shows. A case returns "" when it passed, or what it saw instead.
#include "tester/trace/trace_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pinlamp::tracecases {

class Driver {
public:
    virtual ~Driver() = default;
    // The form on the virtual PC running `scenario`, created and shown.
    virtual void start(const std::string &scenario) = 0;
    // Clicks the menu bar's item of that name ("Trace1").
    virtual void clickMenu(const std::string &name) = 0;
    // The trace window is open and shown.
    virtual bool traceShown() = 0;
    // The model the open trace window paints; null when none is open.
    virtual const trace::TraceModel *model() = 0;
    // Runs the windows' messages for `ms` milliseconds.
    virtual void pump(int ms) = 0;
    // Space on the trace window.
    virtual void pressSpace() = 0;
    // Makes the window wide enough for the picture to have at least
    // `columns` columns, as a user would drag it.
    virtual void widenPicture(std::size_t columns) = 0;
    // Drags the trace window's right edge until its frame is `width`
    // pixels wide; the window may hold itself wider.
    virtual void resizeTrace(int width) = 0;
    // Picks a span in the window's own choice of spans.
    virtual void chooseSpan(int seconds) = 0;
    // Sets the window's trigger controls and presses its trigger button.
    virtual void armTrigger(std::size_t line, bool rising, double position) = 0;
    // The picture as painted (its pixels, row by row), to compare.
    virtual std::vector<std::uint32_t> picture() = 0;
    // A mouse click on the picture at a column (the right button: true).
    virtual void clickPicture(std::size_t column, bool rightButton) = 0;
    // The text the window shows for the cursors.
    virtual std::string cursorText() = 0;
    // The window's save, with its file dialog answered by `path`; the
    // error the window showed, or "".
    virtual std::string saveVcd(const std::string &path) = 0;
    // Closes the trace window as the user would.
    virtual void closeTrace() = 0;
    // The trace's sampling thread still runs (false once none is open).
    virtual bool samplingRuns() = 0;

    // A rectangle on the screen, in pixels, right and bottom excluded.
    struct Frame {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    // The form's and the trace's outer rectangles, and the screen's room
    // for windows.
    virtual Frame formFrame() = 0;
    virtual Frame traceFrame() = 0;
    virtual Frame screenArea() = 0;
};

using MakeDriver = std::function<std::unique_ptr<Driver>()>;

// Line indices of the trace, in its order of rows.
inline constexpr std::size_t kAckRow = 12, kBusyRow = 13, kPaperEndRow = 14, kSelectRow = 15,
                             kErrorRow = 16;

namespace detail {

inline std::string fail(const std::string &what) { return what.empty() ? "failed" : what; }

// Pumps until `done`, for at most `limitMs`.
template <typename Condition> bool pumpUntil(Driver &driver, Condition done, int limitMs)
{
    for (int waited = 0; !done(); waited += 20) {
        if (waited >= limitMs)
            return false;
        driver.pump(20);
    }
    return true;
}

// The widths of the high pulses a line shows, in microseconds, measured
// from the column of each rising edge to the next falling one.
inline std::vector<double> highWidths(const trace::TraceModel &model, std::size_t line)
{
    const auto &columns = model.columns(line);
    const double perColumn = double(model.spanMicros()) / double(columns.size());
    std::vector<double> widths;
    std::optional<std::size_t> rose;
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const trace::Column &c = columns[x];
        // Only widths seen whole: none across what the sampling missed.
        if (!c.known)
            rose.reset();
        if (c.edges != 1 || !c.known)
            continue;
        if (c.endHigh)
            rose = x;
        else if (rose) {
            widths.push_back(double(x - *rose) * perColumn);
            rose.reset();
        }
    }
    return widths;
}

// The form on `scenario`, and the trace opened from its menu.
inline bool openTrace(Driver &driver, const std::string &scenario)
{
    driver.start(scenario);
    driver.clickMenu("Trace1");
    return pumpUntil(driver, [&] { return driver.traceShown(); }, 3000);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace detail

// The menu bar's item opens the trace, which samples at once.
inline std::string menuItemOpensTheTrace(Driver &driver)
{
    driver.start("demo");
    if (driver.traceShown())
        return "a trace was open before the menu was used";
    driver.clickMenu("Trace1");
    if (!detail::pumpUntil(driver, [&] { return driver.traceShown(); }, 3000))
        return "the menu item opened no trace";
    if (!driver.samplingRuns())
        return "the trace does not sample";
    return {};
}

// The counter's lines hold their levels 1, 2, 4, 8 and 16 ms: each width
// reads right to within a column.
inline std::string counterLinesShowTheirPeriods(Driver &driver)
{
    if (!detail::openTrace(driver, "counter"))
        return "the menu item opened no trace";
    // Half a millisecond a column, to read the 1 ms steps.
    driver.widenPicture(2000);
    driver.chooseSpan(1);
    // A whole span sampled, then held still to be read.
    driver.pump(1300);
    driver.pressSpace();
    driver.pump(100);
    const trace::TraceModel *model = driver.model();
    if (!model || !model->frozen())
        return "Space did not pause the picture";
    const double column = double(model->spanMicros()) / double(model->width());
    const std::size_t rows[] = {kErrorRow, kSelectRow, kPaperEndRow, kAckRow, kBusyRow};
    std::string wrong;
    for (std::size_t bit = 0; bit < 5; ++bit) {
        const double expected = 1000.0 * double(1 << bit);
        // A line narrower than a column shows as marks, not widths.
        if (expected < 2 * column)
            continue;
        const std::vector<double> widths = detail::highWidths(*model, rows[bit]);
        // A busy machine may let no long pulse be seen whole: only what was
        // seen is judged, but the shortest line's pulses come often enough.
        if (widths.empty() && bit > 0)
            continue;
        const double seen = detail::median(widths);
        // Each edge lands in its column, up to a sample late (10 kHz).
        if (std::fabs(seen - expected) > column + 2 * 100.0)
            wrong += " row " + std::to_string(rows[bit]) + ": " + std::to_string(seen) +
                     " us for " + std::to_string(expected) + ";";
    }
    if (column > 1000.0)
        return "the picture is too narrow to read 1 ms: " + std::to_string(column) + " us a column";
    return wrong.empty() ? std::string{} : "widths off by more than a column:" + wrong;
}

// Pause holds the picture while time goes on; a second Space lets it go.
inline std::string pauseFreezesThePicture(Driver &driver)
{
    if (!detail::openTrace(driver, "counter"))
        return "the menu item opened no trace";
    driver.pump(300);
    driver.pressSpace();
    driver.pump(100);
    const auto held = driver.picture();
    driver.pump(400);
    if (driver.picture() != held)
        return "the paused picture moved";
    if (!driver.samplingRuns())
        return "sampling stopped with the pause";
    driver.pressSpace();
    driver.pump(400);
    if (driver.picture() == held)
        return "the picture stood still after the pause ended";
    return {};
}

// A trigger on Busy's rising edge freezes the picture with the edge where
// it was asked for.
inline std::string triggerFreezesOnTheEdge(Driver &driver)
{
    if (!detail::openTrace(driver, "counter"))
        return "the menu item opened no trace";
    driver.chooseSpan(1);
    driver.pump(200);
    driver.armTrigger(kBusyRow, true, 0.25);
    // Busy rises every 32 ms; the rest of the span follows the edge.
    if (!detail::pumpUntil(driver, [&] { return driver.model() && driver.model()->frozen(); },
                           5000))
        return "the trigger never fired";
    driver.pump(100);
    const trace::TraceModel &model = *driver.model();
    const auto &busy = model.columns(kBusyRow);
    const auto at = std::size_t(0.25 * double(busy.size()));
    bool edge = false;
    for (std::size_t x = at > 0 ? at - 1 : 0; x <= std::min(at + 1, busy.size() - 1); ++x)
        edge = edge || (busy[x].edges > 0 && busy[x].endHigh);
    if (!edge)
        return "no rising edge of Busy at a quarter of the picture";
    const auto held = driver.picture();
    driver.pump(300);
    if (driver.picture() != held)
        return "the triggered picture moved";
    return {};
}

// Two cursors read the time between them.
inline std::string cursorsReadTheTime(Driver &driver)
{
    if (!detail::openTrace(driver, "counter"))
        return "the menu item opened no trace";
    driver.chooseSpan(1);
    driver.pump(300);
    driver.pressSpace();
    driver.pump(50);
    const std::size_t width = driver.model()->width();
    driver.clickPicture(width / 4, false);
    driver.clickPicture(width / 2, true);
    const auto reading = driver.model()->cursorReading();
    if (!reading)
        return "two clicks set no cursors";
    const double expected = double(driver.model()->spanMicros()) / 4;
    if (std::fabs(double(reading->micros) - expected) > 2.0 * double(reading->resolutionMicros))
        return "the cursors read " + std::to_string(reading->micros) + " us";
    const std::string text = driver.cursorText();
    if (text.find("Δt") == std::string::npos || text.find("Гц") == std::string::npos)
        return "the window shows: " + text;
    return {};
}

// What the window saves is the VCD of the span shown, with the counter's
// edges in it: pin 15 changes every millisecond.
inline std::string savedVcdHoldsTheCountersEdges(Driver &driver, const std::string &path)
{
    // What an earlier run left is not this run's record.
    std::remove(path.c_str());
    if (!detail::openTrace(driver, "counter"))
        return "the menu item opened no trace";
    driver.chooseSpan(1);
    driver.pump(1300);
    driver.pressSpace();
    driver.pump(50);
    if (std::string error = driver.saveVcd(path); !error.empty())
        return "the window said: " + error;
    std::ifstream file(path);
    if (!file)
        return "nothing at " + path;
    // Pin 15 of the counter changes every millisecond. Each change the
    // record gives is timed to within the trace's resolution (two samples
    // at 10 kHz), so two changes with nothing unseen between them lie a
    // millisecond apart, give or take two resolutions. Across what the
    // record says it did not see nothing is known, and a change given at
    // the end of an unseen span happened somewhere in it.
    constexpr double kResolution = 200.0;
    std::string line, errorId, unseenId;
    long long time = 0;
    std::optional<long long> lastChange, unseenEnded;
    bool unseen = false, unseenSince = false, dumping = false;
    int changes = 0, judged = 0;
    std::string wrong;
    while (std::getline(file, line)) {
        if (line == "$dumpvars" || line == "$end") {
            dumping = line == "$dumpvars";
            continue;
        }
        if (line.rfind("$var wire 1 ", 0) == 0) {
            const std::string id = line.substr(12, line.find(' ', 12) - 12);
            if (line.find(" error $end") != std::string::npos)
                errorId = id;
            else if (line.find(" unseen $end") != std::string::npos)
                unseenId = id;
            continue;
        }
        if (line.size() > 1 && line[0] == '#') {
            time = std::stoll(line.substr(1));
            continue;
        }
        if (line.size() < 2 || (line[0] != '0' && line[0] != '1'))
            continue;
        const std::string id = line.substr(1);
        if (dumping)
            continue;
        if (id == unseenId) {
            unseen = line[0] == '1';
            unseenSince = unseenSince || unseen;
            if (!unseen)
                unseenEnded = time;
        } else if (id == errorId) {
            ++changes;
            const bool uncertain = unseen || unseenEnded == time;
            if (lastChange && !unseenSince && !uncertain) {
                ++judged;
                const double apart = double(time - *lastChange);
                if (std::fabs(apart - 1000.0) > 2 * kResolution && wrong.size() < 200)
                    wrong += " " + std::to_string(apart) + " us at " + std::to_string(time) + " us;";
            }
            lastChange = time;
            unseenSince = uncertain;
        }
    }
    if (errorId.empty())
        return "the VCD has no wire named error";
    if (unseenId.empty())
        return "the VCD has no wire named unseen";
    if (!wrong.empty())
        return "changes of pin 15 seen a millisecond apart are not:" + wrong;
    if (changes > 1100)
        return "the VCD holds " + std::to_string(changes) + " changes of pin 15 in 1 s";
    // However busy the machine, the sampling sees a tenth of the second.
    if (judged < 100)
        return "only " + std::to_string(judged) + " changes of pin 15 were seen after another";
    return {};
}

// The trace opens inside the screen, and where the screen holds the form
// and a trace of a usable width side by side, beside the form: none of the
// form's lamps are hidden behind it. The form, placed in the middle of a
// wide screen, leaves room for neither on either side as it stands.
inline std::string traceOpensBesideTheForm(Driver &driver)
{
    if (!detail::openTrace(driver, "demo"))
        return "the menu item opened no trace";
    driver.pump(100);
    const Driver::Frame form = driver.formFrame(), trace = driver.traceFrame(),
                        screen = driver.screenArea();
    const auto text = [](const Driver::Frame &f) {
        return "(" + std::to_string(f.left) + "," + std::to_string(f.top) + ")-(" +
               std::to_string(f.right) + "," + std::to_string(f.bottom) + ")";
    };
    const auto inside = [&](const Driver::Frame &f) {
        return f.left >= screen.left && f.top >= screen.top && f.right <= screen.right &&
               f.bottom <= screen.bottom;
    };
    if (!inside(trace) || !inside(form))
        return "a window leaves the screen " + text(screen) + ": the form " + text(form) +
               ", the trace " + text(trace);
    // The narrowest trace worth opening beside the form.
    constexpr int kNarrowest = 480;
    if (screen.right - screen.left < form.right - form.left + kNarrowest)
        return {};
    if (trace.left < form.right && form.left < trace.right && trace.top < form.bottom &&
        form.top < trace.bottom)
        return "the trace " + text(trace) + " hides the form " + text(form) + " on the screen " +
               text(screen);
    return {};
}

// A picture dragged wider and back is the picture it was: its time axis
// is written for the size it has, not for the one before.
inline std::string aResizedPictureShowsItsOwnAxis(Driver &driver)
{
    if (!detail::openTrace(driver, "counter"))
        return "the menu item opened no trace";
    driver.chooseSpan(1);
    driver.pump(300);
    driver.pressSpace();
    driver.pump(100);
    const auto before = driver.picture();
    const Driver::Frame frame = driver.traceFrame();
    const int width = frame.right - frame.left;
    // Every mark but the first moves by tens of pixels, more than a text.
    driver.resizeTrace(width + 300);
    driver.pump(100);
    driver.resizeTrace(width);
    driver.pump(100);
    const auto after = driver.picture();
    if (after.size() != before.size())
        return "the picture has " + std::to_string(after.size()) + " pixels, not " +
               std::to_string(before.size());
    const auto differ = std::inner_product(before.begin(), before.end(), after.begin(),
                                           std::size_t(0), std::plus<>(), std::not_equal_to<>());
    if (differ != 0)
        return std::to_string(differ) + " pixels differ from the same picture before the resizes";
    return {};
}

// A trace dragged narrow keeps its width, inside the screen, while its
// state reads longer than the window is wide (the rate, the longest gap,
// then a pause that becomes a trigger that waits): the text never widens
// the window.
inline std::string theStateNeverWidensTheTrace(Driver &driver)
{
    if (!detail::openTrace(driver, "demo"))
        return "the menu item opened no trace";
    driver.pump(200);
    driver.pressSpace();
    // The narrowest worth opening; a window may hold itself wider for its
    // controls, which the trigger below leaves as they are.
    driver.resizeTrace(480);
    driver.pump(100);
    const Driver::Frame narrowed = driver.traceFrame();
    // Nothing moves Busy in the demo: the trigger waits, and the state,
    // which said it stood still, now says so at more length.
    driver.armTrigger(kBusyRow, true, 0.5);
    driver.pump(300);
    if (!driver.model() || !driver.model()->waitingForTrigger())
        return "the trigger does not wait";
    const Driver::Frame trace = driver.traceFrame(), screen = driver.screenArea();
    if (trace.right - trace.left > narrowed.right - narrowed.left)
        return "the trace widened from " + std::to_string(narrowed.right - narrowed.left) +
               " to " + std::to_string(trace.right - trace.left) + " pixels";
    if (trace.left < screen.left || trace.right > screen.right)
        return "the trace leaves the screen: " + std::to_string(trace.left) + " to " +
               std::to_string(trace.right) + " of " + std::to_string(screen.left) + " to " +
               std::to_string(screen.right);
    return {};
}

// Closing the trace ends its sampling thread.
inline std::string closingStopsTheThread(Driver &driver)
{
    if (!detail::openTrace(driver, "demo"))
        return "the menu item opened no trace";
    driver.pump(100);
    driver.closeTrace();
    driver.pump(100);
    if (driver.traceShown())
        return "the trace stayed open";
    if (driver.samplingRuns())
        return "the sampling thread outlived its window";
    return {};
}

// The cases above as a table, for each view's test to run every one of.
struct Case {
    const char *name;
    // Runs the case; `path` is where a case that saves puts its record.
    std::string (*run)(Driver &driver, const std::string &path);
    // Needs the sampling rate of a real machine, which software emulation
    // lacks.
    bool needsFullRate = false;
    // Saves its record at `path`, for a reader of VCD to open afterwards.
    bool savesRecord = false;
};

inline void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

inline constexpr Case kCases[] = {
    {"menu item opens the trace",
     [](Driver &d, const std::string &) { return menuItemOpensTheTrace(d); }},
    {"counter lines show their periods",
     [](Driver &d, const std::string &) { return counterLinesShowTheirPeriods(d); }, true},
    {"pause freezes the picture",
     [](Driver &d, const std::string &) { return pauseFreezesThePicture(d); }},
    {"trigger freezes on the edge",
     [](Driver &d, const std::string &) { return triggerFreezesOnTheEdge(d); }},
    {"cursors read the time", [](Driver &d, const std::string &) { return cursorsReadTheTime(d); }},
    {"saved VCD holds the counter's edges",
     [](Driver &d, const std::string &path) { return savedVcdHoldsTheCountersEdges(d, path); },
     true, true},
    {"closing stops the thread",
     [](Driver &d, const std::string &) { return closingStopsTheThread(d); }},
    {"the trace opens beside the form",
     [](Driver &d, const std::string &) { return traceOpensBesideTheForm(d); }},
    {"a resized picture shows its own axis",
     [](Driver &d, const std::string &) { return aResizedPictureShowsItsOwnAxis(d); }},
    {"the state never widens the trace",
     [](Driver &d, const std::string &) { return theStateNeverWidensTheTrace(d); }},
};

} // namespace pinlamp::tracecases
