#pragma once

// Before <windows.h>, which defines the names of its constants as macros.
#include "tester/lpt.h"
#include "ui/win32/form_controls.h"
#include "ui/win32/form_menu.h"
#include "ui/win32/tick_source.h"
#include "ui/win32/trace_window.h"
#include "ui/win32/win32_host.h"

#include <windows.h>

#include <atomic>
#include <string_view>

namespace pinlamp {
class TForm1;
}

namespace pinlamp::win32view {

// The tester window in plain Win32: a fixed-size top-level window with the
// form's controls, menu and status bar, its 10 ms tick, and the ways the
// program ends (the user's close, the start-up error, a console signal, the
// end of the session).
class FormWindow {
public:
    static constexpr UINT kSignalMessage = WM_APP + 2;
    // The tick's stand-in timer in loops other than the window's own.
    static constexpr UINT_PTR kTickTimer = 1;

    FormWindow(TForm1 &form, Win32Host &host);
    ~FormWindow();
    FormWindow(const FormWindow &) = delete;
    FormWindow &operator=(const FormWindow &) = delete;

    // Creates the window hidden and starts its tick, runs the form's
    // creation, then shows the window centred on the desktop (or posts the
    // end of the program when creation asked for it). False when no window
    // could be made.
    bool createAndShow(HINSTANCE instance, int showCommand = SW_SHOWNORMAL);
    // Runs the message loop until the program ends; returns its exit code.
    int run();
    // A signal from outside (console Ctrl+C, the console closing): callable
    // from any thread, also before the window exists (it then reaches the
    // window as soon as the window is made).
    void postSignal();

    // Opens the live trace beside the window, or brings it forward (the
    // menu item Осциллограмма; --trace at start-up).
    void showTrace();
    TraceWindow &trace() { return m_trace; }
    // What the loop does with a message before it dispatches it: the
    // keys of a dialog, in the form's window and the trace's. True when it
    // was handled there.
    bool preTranslate(MSG &message);

    HWND handle() const { return m_window; }
    HWND control(std::string_view name) const { return m_controls.window(name); }
    HWND statusBar() const { return m_controls.statusBar(); }
    UINT menuCommand(std::string_view name) const { return m_menu.commandOf(name); }
    int dpi() const { return m_dpi; }
    TickSource::Kind tickKind() const { return m_ticks.kind(); }
    // Called after each tick (for measuring the window).
    void setTickListener(void (*listener)()) { m_tickListener = listener; }
    int exitCode() const { return m_exitCode; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void tick();
    bool selectRadioByArrow(const MSG &message);
    void userClose();
    void signalClose();
    void finish(int exitCode);
    void resizeToForm();
    void centreOnDesktop();
    void closeOpenBoxes() const;

    TForm1 &m_form;
    Win32Host &m_host;
    FormControls m_controls;
    FormMenu m_menu;
    TickSource m_ticks;
    TraceWindow m_trace;
    HINSTANCE m_instance = nullptr;
    void (*m_tickListener)() = nullptr;
    HWND m_window = nullptr;
    // The window as other threads see it, and a signal that came first.
    std::atomic<HWND> m_signalWindow{nullptr};
    std::atomic<bool> m_signalRequested{false};
    HWND m_focus = nullptr;
    int m_dpi = 96;
    int m_exitCode = 0;
    bool m_created = false;
    bool m_signalPending = false;
    bool m_finished = false;
};

} // namespace pinlamp::win32view
