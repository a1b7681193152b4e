// The program: chooses the platform (the real one, or the virtual PC) and
// runs the tester window on it.
#include "app/system.h"
#include "tester/form_definition.h"
#include "tester/lpt.h"
#include "ui/qt/form_view.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QUrl>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#ifndef PINLAMP_VERSION
#define PINLAMP_VERSION "0"
#endif

namespace {

constexpr const char *kUsage =
    "Usage: pinlamp [--virtual]\n"
    "Watch and drive the signal lines of a PC parallel port by hand.\n"
    "\n"
    "  --virtual   run on a simulated PC with loopback plugs on LPT1 and LPT2\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "The chosen port is kept in Config.txt in the current directory; the help\n"
    "documents LPThelp.mht and LPTpins.jpg are opened from there too.\n";

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM close the window as the user's close does. One that
// arrives while the window is still being created closes any box that
// start-up shows and waits for creation to end: the close must not run in
// the middle of start-up.
class SignalCloser : public QObject {
public:
    SignalCloser(pinlamp::FormView &window, const pinlamp::QtHost &host)
        : QObject(&window), m_window(window), m_host(host)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
            return;
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char byte;
            [[maybe_unused]] const auto got = read(signalPipe[0], &byte, 1);
            requestClose();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }

    void creationDone()
    {
        m_created = true;
        if (m_pending)
            requestClose();
    }

private:
    void requestClose()
    {
        if (!m_created) {
            m_pending = true;
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
            return;
        }
        // After the start-up error the program is ending already, and
        // without the close handler.
        if (!m_host.terminateRequested())
            m_window.close();
    }

    pinlamp::FormView &m_window;
    const pinlamp::QtHost &m_host;
    bool m_created = false;
    bool m_pending = false;
};

bool openWithDesktop(const std::string &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

} // namespace

int main(int argc, char *argv[])
{
    pinlamp::app::CommonOptions options;
    for (int i = 1; i < argc; ++i) {
        if (const int used = pinlamp::app::parseCommonOption(argc, argv, i, options)) {
            i += used - 1;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pinlamp %s\n", PINLAMP_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "pinlamp: unknown option '%s'\nTry 'pinlamp --help'.\n",
                         argv[i]);
            return 2;
        }
    }

    std::string error;
    const auto system = pinlamp::app::openSystem(options, error, openWithDesktop);
    if (!system) {
        std::fprintf(stderr, "pinlamp: %s\n", error.c_str());
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("pinlamp");
    QApplication::setApplicationVersion(PINLAMP_VERSION);
    QApplication::setStyle("Fusion");

    pinlamp::QtHost host;
    auto form = std::make_unique<pinlamp::TForm1>(system->platform(), system->shell(), host);
    pinlamp::FormView view(*form, host);
    auto *signalCloser = new SignalCloser(view, host);
    view.createAndShow();
    signalCloser->creationDone();
    // The view goes first, then the form, whose connection is released
    // also when the program ends from the start-up error.
    return app.exec();
}
