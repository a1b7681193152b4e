#include "ui/qt/desktop_opener.h"

#include <QCoreApplication>
#include <QProcess>

namespace pinlamp {

namespace {

constexpr const char *kOpener = "xdg-open";

std::string noOpenerMessage(const std::string &path)
{
    return "Не удалось открыть файл \"" + path + "\": не найдена программа " + kOpener +
           " (пакет xdg-utils).";
}

std::string noViewerMessage(const std::string &path)
{
    return "Не удалось открыть файл \"" + path +
           "\": нет программы, которая показывает такие файлы.";
}

} // namespace

bool openWithDesktopOpener(const std::string &path, const Tell &tell)
{
    // The opener may wait for the viewer it starts until the user closes
    // it, so it is not waited for here, and it has no parent: a process
    // object destroyed with the window would kill it and the viewer with
    // it. It deletes itself when the opener ends.
    auto *process = new QProcess;
    process->setProgram(kOpener);
    process->setArguments({QString::fromStdString(path)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process,
                     [process, path, tell](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         // The box has a loop of its own: show it once this
                         // signal has been delivered, not inside it.
                         QMetaObject::invokeMethod(
                             QCoreApplication::instance(),
                             [path, tell] { tell(noViewerMessage(path)); }, Qt::QueuedConnection);
                     });
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        tell(noOpenerMessage(path));
        return false;
    }
    return true;
}

} // namespace pinlamp
