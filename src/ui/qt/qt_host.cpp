#include "ui/qt/qt_host.h"

#include "tester/form_definition.h"

#include <QMessageBox>

namespace pinlamp {

namespace {
QString text(const std::string &utf8) { return QString::fromStdString(utf8); }

// A modal box with one OK button; its own loop keeps the window's timer ticking.
void showBox(QMessageBox::Icon icon, const QString &caption, const QString &message,
             QWidget *parent)
{
    QMessageBox box(icon, caption, message, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
} // namespace

void showPlainMessage(const std::string &message)
{
    // Without a parent the dialog is centred on the screen, not the window.
    showBox(QMessageBox::NoIcon, kApplicationTitle, text(message), nullptr);
}

QWidget *QtHost::visibleWindow() const
{
    return m_window && m_window->isVisible() ? m_window.data() : nullptr;
}

void QtHost::MessageBox(const std::string &message, const std::string &caption)
{
    showBox(QMessageBox::NoIcon, text(caption), text(message), visibleWindow());
}

void QtHost::ShowMessage(const std::string &message) { showPlainMessage(message); }

void QtHost::ShowException(const std::string &message)
{
    showBox(QMessageBox::Critical, kApplicationTitle, text(message), visibleWindow());
}

WindowHandle QtHost::Handle()
{
    return m_window ? static_cast<WindowHandle>(m_window->winId()) : 0;
}

} // namespace pinlamp
