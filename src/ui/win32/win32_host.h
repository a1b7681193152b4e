#pragma once

#include "tester/form_host.h"

#include <windows.h>

#include <functional>
// The form's own MessageBox, not the macro for MessageBoxW.
#undef MessageBox

namespace pinlamp::win32view {

// The application around the window, in Win32: modal message boxes (whose
// own loops keep dispatching the window's ticks) and the request to end
// the program.
class Win32Host : public FormHost {
public:
    void setWindow(HWND window) { m_window = window; }
    bool terminateRequested() const { return m_terminateRequested; }
    // Once the message loop runs, Terminate posts its end at once. Before
    // that, a posted quit would be taken by the next box's own loop: the
    // view posts it after creation instead.
    void setLoopRunning(bool running) { m_loopRunning = running; }
    // Called before each box, whose own loop then runs until it closes.
    void setBeforeBox(std::function<void()> beforeBox) { m_beforeBox = std::move(beforeBox); }
    // What opens the trace: the window's, once it exists.
    void setShowTrace(std::function<void()> showTrace) { m_showTrace = std::move(showTrace); }
    // The standard error box over another window of the program (the trace).
    void showError(HWND owner, const std::string &text);

    void MessageBox(const std::string &text, const std::string &caption) override;
    void ShowMessage(const std::string &text) override;
    void ShowException(const std::string &text) override;
    void Terminate() override;
    WindowHandle Handle() override { return reinterpret_cast<WindowHandle>(m_window); }
    void ShowTrace() override
    {
        if (m_showTrace)
            m_showTrace();
    }

private:
    HWND visibleWindow() const;
    void showBox(HWND owner, const std::string &text, const std::string &caption, UINT icon);

    HWND m_window = nullptr;
    bool m_terminateRequested = false;
    bool m_loopRunning = false;
    std::function<void()> m_beforeBox;
    std::function<void()> m_showTrace;
};

} // namespace pinlamp::win32view
