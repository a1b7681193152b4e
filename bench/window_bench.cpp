// Figures of the running Qt window on the virtual PC:
//   repaints   widget paint events over 1,000 steady ticks
//   rate       ticks delivered by the window's timer over 10 s, and the
//              99th-percentile interval between them
#include "homes/virtual/virtual_pc.h"
#include "tester/lpt.h"
#include "ui/qt/form_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Installed on the application object, the filter sees events bound for any object in the main
// thread, so the count covers all paint events there.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on to its receiver; true would swallow it and stop the painting
        // being measured.
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Taken before QApplication, which removes the options it recognises from argv. Any word other
    // than "repaints" selects the timed run.
    const char *mode = argc > 1 ? argv[1] : "repaints";
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    pinlamp::virtualpc::VirtualPc pc;
    pinlamp::virtualpc::VirtualPc::configureDemo(pc);
    pinlamp::QtHost host;
    pinlamp::TForm1 form(pc, pc, host);
    pinlamp::FormView view(form, host);
    view.createAndShow();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);

    if (std::strcmp(mode, "repaints") == 0) {
        // With the window's own timer stopped, only the calls below make ticks. One tick is run
        // and its events handled before counting starts, so leftover repaints stay out.
        view.timer()->stop();
        form.Timer1.tick();
        app.processEvents();
        PaintCounter counter;
        app.installEventFilter(&counter);
        for (int i = 0; i < 1000; ++i) {
            form.Timer1.tick();
            // Events are handled after each tick, because Qt merges pending updates and would
            // otherwise report many repaints as one.
            app.processEvents();
        }
        std::printf("repaints over 1000 steady ticks: %d\n", counter.paints);
        // For comparison: one changing lamp.
        counter.paints = 0;
        form.ButtonStrobe.click();
        form.Timer1.tick();
        app.processEvents();
        std::printf("repaints after one click that lights a lamp: %d\n", counter.paints);
        return 0;
    }

    std::vector<qint64> stamps;
    stamps.reserve(2000);
    QElapsedTimer clock;
    QObject::connect(view.timer(), &QTimer::timeout, [&] { stamps.push_back(clock.nsecsElapsed()); });
    clock.start();
    while (clock.elapsed() < 10000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 100);
    std::vector<double> intervals;
    // N stamps give N - 1 intervals, turned from nanoseconds into milliseconds.
    for (std::size_t i = 1; i < stamps.size(); ++i)
        intervals.push_back(double(stamps[i] - stamps[i - 1]) / 1e6);
    std::sort(intervals.begin(), intervals.end());
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("ticks: %zu in %.2f s = %.1f/s\n", stamps.size(), seconds,
                double(stamps.size()) / seconds);
    if (!intervals.empty()) {
        // The indexes rely on the sorted order: 999 intervals put p99 at 999 * 99 / 100 = 989.
        // Fewer than two stamps leave nothing to index.
        std::printf("interval ms: median %.2f, p99 %.2f, max %.2f\n",
                    intervals[intervals.size() / 2], intervals[intervals.size() * 99 / 100],
                    intervals.back());
    }
    return 0;
}
