// The Linux window's opener from outside: a stand-in for the desktop's
// opener (xdg-open) on PATH records what it is handed and ends as told.
#include "ui/qt/desktop_opener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

using namespace pinlamp;

class DesktopOpenerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
    std::vector<std::string> m_told;
    const std::string m_document = "/usr/share/pinlamp/LPThelp.html";

    QString file(const char *name) const { return m_dir.filePath(name); }

    // The stand-in: notes its process and its argument, waits while the
    // file "hold" is there, as an opener that waits for its viewer does,
    // then exits with the status in the file "status".
    void writeStandIn()
    {
        QFile script(file("bin/xdg-open"));
        QVERIFY(QDir(m_dir.path()).mkpath("bin"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")/..\n"
                     "echo $$ >\"$dir/pid\"\n"
                     "printf '%s\\n' \"$*\" >>\"$dir/opened\"\n"
                     "while [ -e \"$dir/hold\" ]; do sleep 0.05; done\n"
                     "exit $(cat \"$dir/status\")\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void setStatus(int status)
    {
        QFile out(file("status"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::number(status));
    }

    QByteArray read(const char *name) const
    {
        QFile in(file(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    bool open()
    {
        return openWithDesktopOpener(m_document,
                                     [this](const std::string &message) { m_told.push_back(message); });
    }

    // Waits until the stand-in has ended and been reaped, then lets what it
    // ending queued run.
    void waitForTheStandIn()
    {
        QTRY_VERIFY(!read("pid").isEmpty());
        const QString process = "/proc/" + QString::fromLatin1(read("pid").trimmed());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(process), 10000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The opener's process object deletes itself from the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeStandIn();
        m_path = qgetenv("PATH");
        qputenv("PATH", file("bin").toLocal8Bit() + ":" + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    void init()
    {
        m_told.clear();
        QFile::remove(file("opened"));
        QFile::remove(file("pid"));
        QFile::remove(file("hold"));
    }

    void handsTheDocumentToTheDesktopsOpener()
    {
        setStatus(0);
        QVERIFY(open());
        waitForTheStandIn();
        QCOMPARE(read("opened"), QByteArray::fromStdString(m_document + "\n"));
        QVERIFY(m_told.empty());
    }

    void anOpenerThatFailsIsToldNamingTheDocument_data()
    {
        QTest::addColumn<int>("status");
        // xdg-open's codes: 3 no tool for the type, 4 the action failed.
        QTest::newRow("no tool") << 3;
        QTest::newRow("action failed") << 4;
        QTest::newRow("other") << 1;
    }
    void anOpenerThatFailsIsToldNamingTheDocument()
    {
        QFETCH(int, status);
        setStatus(status);
        QVERIFY(open());
        waitForTheStandIn();
        QCOMPARE(m_told.size(), std::size_t(1));
        QVERIFY2(m_told[0].find('"' + m_document + '"') != std::string::npos, m_told[0].c_str());
    }

    void theWindowDoesNotWaitForTheViewer()
    {
        setStatus(0);
        QVERIFY(QFile(file("hold")).open(QIODevice::WriteOnly));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(open());
        QVERIFY2(clock.elapsed() < 2000, QByteArray::number(clock.elapsed()).constData());
        QTRY_VERIFY(!read("opened").isEmpty());
        QVERIFY(QFile::remove(file("hold")));
        waitForTheStandIn();
        QVERIFY(m_told.empty());
    }

    void noOpenerOnThePathIsToldAtOnce()
    {
        qputenv("PATH", file("nowhere").toLocal8Bit());
        const bool handed = open();
        qputenv("PATH", file("bin").toLocal8Bit() + ":" + m_path);
        QVERIFY(!handed);
        QCOMPARE(m_told.size(), std::size_t(1));
        QVERIFY2(m_told[0].find('"' + m_document + '"') != std::string::npos, m_told[0].c_str());
        QVERIFY2(m_told[0].find("xdg-open") != std::string::npos, m_told[0].c_str());
        QVERIFY(read("opened").isEmpty());
    }
};

QTEST_GUILESS_MAIN(DesktopOpenerTest)
#include "desktop_opener_test.moc"
