#include "ui/qt/signal_closer.h"

#include "tester/lpt.h"
#include "ui/qt/form_view.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace pinlamp {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int signalSocket[2] = {-1, -1};

void onSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalSocket[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

SignalCloser::SignalCloser(FormView &window, TForm1 &form) : QObject(&window), m_form(form)
{
    // One socket for the whole program, never closed: a late signal must
    // not write into a descriptor number that something else now uses.
    if (signalSocket[0] < 0 &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSocket) != 0) {
        std::perror("pinlamp: signals cannot close the window");
        return;
    }
    auto *notifier = new QSocketNotifier(signalSocket[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[256];
        while (read(signalSocket[0], bytes, sizeof bytes) > 0) {
        }
        requestClose();
    });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

void SignalCloser::creationDone()
{
    m_created = true;
    // Later, in the application's loop: exiting before it runs is lost.
    if (m_pending)
        QMetaObject::invokeMethod(this, &SignalCloser::requestClose, Qt::QueuedConnection);
}

void SignalCloser::requestClose()
{
    if (!m_created) {
        m_pending = true;
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
        return;
    }
    // After the start-up error the program is ending already.
    if (m_ending || m_form.TerminateRequested())
        return;
    m_ending = true;
    const std::string failure = m_form.CloseOnRequest();
    if (!failure.empty())
        std::fprintf(stderr, "pinlamp: %s\n", failure.c_str());
    // Ends every loop, those of open boxes too. A user's close whose error
    // box is open has failed already, and the program says so as it ends.
    QCoreApplication::exit(failure.empty() && m_form.CloseFailure().empty() ? 0 : 1);
}

} // namespace pinlamp
