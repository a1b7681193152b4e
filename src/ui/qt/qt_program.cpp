#include "ui/qt/qt_program.h"

#include "tester/lpt.h"
#include "ui/qt/desktop_opener.h"
#include "ui/qt/form_view.h"
#include "ui/qt/qt_host.h"
#include "ui/qt/signal_closer.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pinlamp {

namespace {

bool isSet(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && *value;
}

// Qt ends a program that cannot reach its display with an abort and a core
// dump; a user is better served by one line and an ordinary failure.
QtMessageHandler previousHandler = nullptr;

void endOnFatal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "pinlamp: cannot open the window: %s\n",
                 message.section('\n', 0, 0).toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

bool openWithDesktop(const std::string &path)
{
    return openWithDesktopOpener(path, showPlainMessage);
}

int runQtProgram(int argc, char **argv, TForm1::ConnectionMaker makeConnection, Shell &shell,
                 const char *version, bool openTrace)
{
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        std::fputs("pinlamp: no display to open the window on; set DISPLAY or WAYLAND_DISPLAY "
                   "(or QT_QPA_PLATFORM=offscreen to run without one)\n",
                   stderr);
        return 1;
    }

    previousHandler = qInstallMessageHandler(endOnFatal);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setApplicationName("pinlamp");
    QApplication::setApplicationVersion(version);
    QApplication::setStyle("Fusion");

    QtHost host;
    auto form = std::make_unique<TForm1>(std::move(makeConnection), shell, host);
    FormView view(*form, host);
    auto *signalCloser = new SignalCloser(view, *form);
    view.createAndShow();
    if (openTrace && !form->TerminateRequested())
        view.showTrace();
    signalCloser->creationDone();
    // The view goes first, then the form, whose connection is released
    // also when the program ends from the start-up error.
    const int status = app.exec();
    if (const std::string &failure = form->CloseFailure(); !failure.empty()) {
        std::fprintf(stderr, "pinlamp: %s\n", failure.c_str());
        return 1;
    }
    return status;
}

} // namespace pinlamp
