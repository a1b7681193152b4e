// The Qt trace window: the cases every view of the trace passes, worked
// through the window's own menu, keys, controls and mouse, and the Qt
// window's own ways (placement, the form's menu bar, the save's errors).
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"
#include "tester/lpt.h"
#include "ui/qt/form_view.h"
#include "ui/qt/trace_view.h"

#include "../tester/window_globals.h"
#include "trace_view_cases.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pinlamp;

namespace {

// Works the Qt window for the shared cases: start() builds the virtual PC, the form and its view,
// then the other calls go through real widgets and events. Each call reaches the trace window
// through trace(), which may be null, so only traceShown(), model() and samplingRuns() may be used
// before the trace is opened.
class QtTraceDriver : public tracecases::Driver {
public:
    ~QtTraceDriver() override
    {
        // Goes from user to used: the view refers to the form, and the form to the PC, so each is
        // destroyed before what it refers to.
        m_view.reset();
        m_form.reset();
        m_pc.reset();
    }

    void start(const std::string &scenario) override { start(scenario, {}); }
    // With `setUp`, which may add to the PC before the form opens its port.
    void start(const std::string &scenario, std::function<void(virtualpc::VirtualPc &)> setUp)
    {
        resetWindowGlobals();
        m_pc = std::make_unique<virtualpc::VirtualPc>();
        std::string error;
        if (!virtualpc::configureScenario(*m_pc, scenario, error))
            qFatal("%s", error.c_str());
        // Runs after the scenario is configured, so it can change what the scenario set. The
        // one-argument start() passes an empty function, which is skipped here.
        if (setUp)
            setUp(*m_pc);
        // Sampling reads the port thousands of times a second.
        m_pc->setRecording(false);
        m_form = std::make_unique<TForm1>(*m_pc, *m_pc, m_host);
        m_view = std::make_unique<FormView>(*m_form, m_host);
        m_view->createAndShow();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            qFatal("the form did not show");
    }
    void clickMenu(const std::string &name) override
    {
        m_view->action(QString::fromStdString(name))->trigger();
    }
    bool traceShown() override { return trace() && trace()->isVisible(); }
    Frame formFrame() override { return frameOf(m_view->frameGeometry()); }
    Frame traceFrame() override { return frameOf(trace()->frameGeometry()); }
    Frame screenArea() override
    {
        return frameOf(m_view->screen()->availableGeometry());
    }
    const trace::TraceModel *model() override { return trace() ? &trace()->model() : nullptr; }
    void pump(int ms) override { QTest::qWait(ms); }
    void pressSpace() override { QTest::keyClick(trace(), Qt::Key_Space); }
    void widenPicture(std::size_t columns) override
    {
        TracePicture *picture = trace()->picture();
        // Grows the window by the shortfall, one pixel per column: with 500 columns shown and 600
        // wanted, it becomes 100 pixels wider. A picture already wide enough is left alone.
        const int more = int(columns) - int(picture->columnCount());
        if (more > 0)
            trace()->resize(trace()->width() + more, trace()->height());
        // The new layout may arrive only through the event loop, so this polls instead of checking
        // once.
        QTRY_VERIFY(picture->columnCount() >= columns);
    }
    void resizeTrace(int width) override
    {
        TraceView *view = trace();
        // The width asked for includes the window's frame, but resize() takes the width without
        // it. With a frame 8 pixels wide in all, 700 becomes resize(692).
        const int frame = view->frameGeometry().width() - view->width();
        view->resize(width - frame, view->height());
    }
    void chooseSpan(int seconds) override
    {
        QComboBox *spans = trace()->spanChoice();
        // Finds the item by the seconds stored as its data, not by its caption. A span that is not
        // offered gives -1, which clears the selection.
        spans->setCurrentIndex(spans->findData(seconds));
    }
    void armTrigger(std::size_t line, bool rising, double position) override
    {
        trace()->triggerLine()->setCurrentIndex(int(line));
        // Relies on the order of the items: the rising edge is item 0 and the falling edge item 1.
        trace()->triggerEdge()->setCurrentIndex(rising ? 0 : 1);
        QComboBox *positions = trace()->triggerPosition();
        positions->setCurrentIndex(positions->findData(position));
        // The click comes last, so that line, edge and position are already chosen when the
        // trigger is armed.
        QTest::mouseClick(trace()->triggerButton(), Qt::LeftButton);
    }
    std::vector<std::uint32_t> picture() override
    {
        // What the screen shows, as the window last painted it; a grab()
        // would paint the picture afresh from the model.
        TracePicture *picture = trace()->picture();
        // The grab takes its offset relative to the window whose id it is given, so the picture's
        // corner is converted to that window's coordinates.
        const QPoint at = picture->mapTo(trace(), QPoint(0, 0));
        const QImage image = trace()
                                 ->screen()
                                 ->grabWindow(trace()->winId(), at.x(), at.y(), picture->width(),
                                              picture->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        // Pixels are stored row by row from the top: in an image 300 wide, the pixel at x 5, y 2
        // has index 2 * 300 + 5 = 605.
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const std::uint32_t *>(image.constScanLine(y));
            pixels.insert(pixels.end(), row, row + image.width());
        }
        return pixels;
    }
    void clickPicture(std::size_t column, bool rightButton) override
    {
        TracePicture *picture = trace()->picture();
        // Columns are counted from where the levels begin, not from the widget's edge: with
        // levelsLeft() at 80, column 100 is clicked at x 180.
        QTest::mouseClick(picture, rightButton ? Qt::RightButton : Qt::LeftButton, {},
                          QPoint(picture->levelsLeft() + int(column), picture->height() / 2));
    }
    std::string cursorText() override { return trace()->cursorLine()->text().toStdString(); }
    std::string saveVcd(const std::string &path) override
    {
        std::string shown;
        // Stands in for the path question and the error box, so no dialog waits for a user. The
        // error goes into a local by reference, so it has to be reported during the click below;
        // an empty result means that none was.
        trace()->setSaveDialogs([path] { return QString::fromStdString(path); },
                                [&shown](const QString &error) { shown = error.toStdString(); });
        QTest::mouseClick(trace()->saveButton(), Qt::LeftButton);
        return shown;
    }
    void closeTrace() override { trace()->close(); }
    bool samplingRuns() override { return trace() && trace()->model().sampling(); }

    FormView &view() { return *m_view; }
    TraceView *trace() const { return m_view ? m_view->traceView() : nullptr; }

private:
    static Frame frameOf(const QRect &r)
    {
        // QRect::right() is the last pixel inside, one less than left plus width. Adding the width
        // gives the edge just past it: left 100 and width 200 give 300, where right() would say
        // 299.
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }

    // Members are destroyed in reverse order, so the PC and the host, which the form and view hold
    // by reference, are declared before them.
    std::unique_ptr<virtualpc::VirtualPc> m_pc;
    QtHost m_host;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<FormView> m_view;
};

} // namespace

// Runs the shared cases as data rows, then the checks particular to the Qt window. Each test, and
// each row, gets a fresh temporary folder as its current one, and builds its own driver.
class TraceViewTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    void cleanup()
    {
        // Leaves the folder before it is removed, since some systems refuse to delete a process's
        // current folder.
        QDir::setCurrent(QDir::tempPath());
        m_dir.reset();
    }

    void passesTheCasesOfEveryView_data()
    {
        QTest::addColumn<int>("which");
        // The row carries only the case's index, as an int needs no metatype declaration; the test
        // looks the case up in the same array.
        for (int i = 0; i < int(std::size(tracecases::kCases)); ++i)
            QTest::newRow(tracecases::kCases[i].name) << i;
    }
    void passesTheCasesOfEveryView()
    {
        QFETCH(int, which);
        QtTraceDriver driver;
        // The record is left where the build asks, for sigrok-cli to read.
        const QString kept = qEnvironmentVariable("PINLAMP_KEEP_VCD");
        const QString path = kept.isEmpty() ? m_dir->filePath("saved.vcd") : kept;
        // A case returns an empty string when it passes and otherwise the text of its failure,
        // which becomes the test's message.
        const std::string failure = tracecases::kCases[which].run(driver, path.toStdString());
        QVERIFY2(failure.empty(), failure.c_str());
    }

    // The seed's menu keeps every item in its place; the trace's comes last,
    // an item of the bar with no menu of its own.
    void theTraceIsTheLastItemOfTheMenuBar()
    {
        QtTraceDriver driver;
        driver.start("demo");
        const QList<QAction *> bar = driver.view().menuBar()->actions();
        QStringList titles;
        for (QAction *action : bar)
            titles << action->text();
        QCOMPARE(titles, QStringList({"Выбрать порт", "Помощь", "Осциллограмма"}));
        QVERIFY(!bar.last()->menu());
    }

    // A save that cannot be written says why and leaves no file.
    void aSaveThatFailsSaysWhy()
    {
        QtTraceDriver driver;
        driver.start("demo");
        driver.clickMenu("Trace1");
        QTRY_VERIFY(driver.traceShown());
        driver.pump(100);
        // The folder is never created, so the file cannot be opened. Its name is distinctive
        // enough to be looked for in the error.
        const QString path = m_dir->filePath("no-such-folder/saved.vcd");
        const std::string shown = driver.saveVcd(path.toStdString());
        QVERIFY2(shown.find("no-such-folder") != std::string::npos, shown.c_str());
        QVERIFY(!QFile::exists(path));
    }

    // The trace follows the port the form selects: with nothing plugged in
    // Ack floats high, but a device on LPT2 holds it low there.
    void followsThePortTheFormSelects()
    {
        QtTraceDriver driver;
        driver.start("no-plug", [](virtualpc::VirtualPc &pc) {
            // 0x278 is the base address of LPT2 here. Bit 10 stands for pin 10, the Ack line, and
            // this pair of masks holds it low; the other adapters keep what the scenario gave
            // them.
            for (virtualpc::Adapter &adapter : pc.adapters())
                if (adapter.base() == 0x278)
                    adapter.setOutsideDevice([] { return virtualpc::PinDrives{1u << 10, 0}; });
        });
        driver.clickMenu("Trace1");
        QTRY_VERIFY(driver.traceShown());
        // Reads the level at the end of the newest column, and counts no columns at all as not
        // high.
        const auto ackNow = [&] {
            const auto &columns = driver.model()->columns(tracecases::kAckRow);
            return !columns.empty() && columns.back().endHigh;
        };
        // Waiting for high first shows that samples are arriving before low is expected. Returning
        // to LPT1 then shows that the level follows the selected port both ways.
        QTRY_VERIFY(ackNow());
        driver.view().action("LPT21")->trigger();
        QTRY_VERIFY(!ackNow());
        driver.view().action("LPT11")->trigger();
        QTRY_VERIFY(ackNow());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TraceViewTest)
#include "trace_view_test.moc"
