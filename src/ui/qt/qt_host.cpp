#include "ui/qt/qt_host.h"

#include "tester/form_definition.h"

#include <QMessageBox>

namespace pinlamp {

namespace {
QString text(const std::string &utf8) { return QString::fromStdString(utf8); }
} // namespace

QWidget *QtHost::visibleWindow() const
{
    return m_window && m_window->isVisible() ? m_window.data() : nullptr;
}

void QtHost::MessageBox(const std::string &message, const std::string &caption)
{
    QMessageBox box(QMessageBox::NoIcon, text(caption), text(message), QMessageBox::Ok,
                    visibleWindow());
    box.exec();
}

void QtHost::ShowMessage(const std::string &message)
{
    // Without a parent the dialog is centred on the screen, not the window.
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text(message), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void QtHost::ShowException(const std::string &message)
{
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, text(message), QMessageBox::Ok,
                    visibleWindow());
    box.exec();
}

WindowHandle QtHost::Handle()
{
    return m_window ? static_cast<WindowHandle>(m_window->winId()) : 0;
}

} // namespace pinlamp
