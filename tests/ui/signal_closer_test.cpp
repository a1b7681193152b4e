// A signal ends the Qt program also while a box is open: the settings are
// saved once, and the status says whether that worked.
#include "homes/virtual/virtual_pc.h"
#include "tester/lpt.h"
#include "ui/qt/form_view.h"
#include "ui/qt/signal_closer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

using namespace pinlamp;

// Raises SIGTERM while a message box holds the Qt program in a nested event loop, and checks the
// exit status and the settings file left behind. Each data row opens its box in its own way: one
// by a close that cannot save, the other from the menu. The box, the signal and a time limit are
// all queued as timers before exec(), because they have to run inside its loops.
class SignalCloserTest : public QObject {
    Q_OBJECT

private slots:
    void signalWhileABoxIsOpenEndsTheProgram_data()
    {
        QTest::addColumn<bool>("saveable");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("config");
        // The user's close could not save and shows why; the signal's save
        // fails the same way.
        QTest::newRow("close-error box") << false << 1 << QByteArray();
        QTest::newRow("help's not-found box") << true << 0 << QByteArray("Port: LPT2\r\n");
    }

    void signalWhileABoxIsOpenEndsTheProgram()
    {
        QFETCH(bool, saveable);
        QFETCH(int, status);
        QFETCH(QByteArray, config);

        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        virtualpc::VirtualPc pc;
        virtualpc::VirtualPc::configureDemo(pc);
        QtHost host;
        TForm1 form(pc, pc, host);
        FormView view(form, host);
        auto *closer = new SignalCloser(view, form);
        view.createAndShow();
        closer->creationDone();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        form.LPT21.click();

        if (saveable) {
            // The item named LPT1 opens the help and is no port choice, so LPT2 stays the port to
            // be saved.
            QTimer::singleShot(0, &view, [&view] { view.action("LPT1")->trigger(); });
        } else {
            QVERIFY(QFile::remove("Config.txt"));
            // A directory of that name makes writing the settings fail.
            QVERIFY(QDir().mkdir("Config.txt"));
            QTimer::singleShot(0, &view, [&view] { view.close(); });
        }
        // Once the box is up, the signal comes.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, &poll, [&poll] {
            if (QApplication::activeModalWidget()) {
                // Stopped first, so that the signal is raised only once.
                poll.stop();
                std::raise(SIGTERM);
            }
        });
        poll.start();
        QTimer limit;
        limit.setSingleShot(true);
        // Ends a hanging run, nested loops included, with a status that neither row expects.
        connect(&limit, &QTimer::timeout, &limit, [] { QCoreApplication::exit(99); });
        limit.start(30000);

        QCOMPARE(QCoreApplication::exec(), status);
        QVERIFY(!QApplication::activeModalWidget());
        if (!saveable)
            QVERIFY(QDir().rmdir("Config.txt"));
        QFile file("Config.txt");
        // In the unsaveable row no file may exist by now, which reads as the empty array expected.
        QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), config);
        QDir::setCurrent(QDir::tempPath());
    }
};

QTEST_MAIN(SignalCloserTest)
#include "signal_closer_test.moc"
