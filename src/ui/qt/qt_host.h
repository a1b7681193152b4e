#pragma once

#include "tester/form_host.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace pinlamp {

// The plain message dialog (FormHost::ShowMessage): centred on the screen,
// captioned with the application's title, no icon, one button "OK"; its
// own loop keeps the window's timer ticking.
void showPlainMessage(const std::string &text);

// The application around the window, in Qt: modal boxes (whose own loops
// keep the window's timer ticking) and the request to end the program.
class QtHost : public FormHost {
public:
    void setWindow(QWidget *window) { m_window = window; }
    bool terminateRequested() const { return m_terminateRequested; }

    void MessageBox(const std::string &text, const std::string &caption) override;
    void ShowMessage(const std::string &text) override;
    void ShowException(const std::string &text) override;
    void Terminate() override { m_terminateRequested = true; }
    WindowHandle Handle() override;
    void ShowTrace() override
    {
        if (m_showTrace)
            m_showTrace();
    }
    void setShowTrace(std::function<void()> showTrace) { m_showTrace = std::move(showTrace); }

private:
    QWidget *visibleWindow() const;

    QPointer<QWidget> m_window;
    bool m_terminateRequested = false;
    std::function<void()> m_showTrace;
};

} // namespace pinlamp
