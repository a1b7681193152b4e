#include "ui/win32/win32_host.h"

#include "tester/form_definition.h"
#include "ui/win32/wide_text.h"

namespace pinlamp::win32view {

// Without an owner the box would leave the window usable behind it:
// task-modal disables every window of the thread instead.
void Win32Host::showBox(HWND owner, const std::string &text, const std::string &caption,
                        UINT icon)
{
    if (m_beforeBox)
        m_beforeBox();
    const UINT modality = owner ? MB_APPLMODAL : MB_TASKMODAL;
    MessageBoxW(owner, widen(text).c_str(), widen(caption).c_str(), MB_OK | icon | modality);
}

HWND Win32Host::visibleWindow() const
{
    return m_window && IsWindowVisible(m_window) ? m_window : nullptr;
}

void Win32Host::MessageBox(const std::string &text, const std::string &caption)
{
    showBox(visibleWindow(), text, caption, 0);
}

void Win32Host::ShowMessage(const std::string &text)
{
    // Without an owner the box is centred on the screen, not the window.
    showBox(nullptr, text, kApplicationTitle, 0);
}

void Win32Host::ShowException(const std::string &text)
{
    showBox(visibleWindow(), text, kApplicationTitle, MB_ICONERROR);
}

void Win32Host::showError(HWND owner, const std::string &text)
{
    showBox(owner && IsWindowVisible(owner) ? owner : visibleWindow(), text, kApplicationTitle,
            MB_ICONERROR);
}

void Win32Host::Terminate()
{
    m_terminateRequested = true;
    if (m_loopRunning)
        PostQuitMessage(0);
}

} // namespace pinlamp::win32view
