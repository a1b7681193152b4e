#pragma once

#include "tester/form_host.h"

#include <windows.h>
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

    void MessageBox(const std::string &text, const std::string &caption) override;
    void ShowMessage(const std::string &text) override;
    void ShowException(const std::string &text) override;
    void Terminate() override;
    WindowHandle Handle() override { return reinterpret_cast<WindowHandle>(m_window); }

private:
    HWND visibleWindow() const;

    HWND m_window = nullptr;
    bool m_terminateRequested = false;
    bool m_loopRunning = false;
};

} // namespace pinlamp::win32view
