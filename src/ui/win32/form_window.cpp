#include "ui/win32/form_window.h"

#include "tester/form_definition.h"
#include "tester/lpt.h"
#include "ui/win32/console.h"
#include "ui/win32/dpi.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/window_class.h"

#include <string>

namespace pinlamp::win32view {

namespace {

constexpr const wchar_t *kWindowClass = L"PinlampForm";
// Fixed size: no sizing frame and no maximise box.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

BOOL CALLBACK closeBox(HWND window, LPARAM)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // Message boxes are dialogs; one with a single OK button takes WM_CLOSE as OK.
    if (std::wstring_view(className) == L"#32770" && IsWindowVisible(window))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

} // namespace

FormWindow::FormWindow(TForm1 &form, Win32Host &host)
    : m_form(form), m_host(host), m_controls(form), m_menu(form), m_trace(form, host)
{
    // A file dialog's loop is not the window's own: the tick's stand-in serves it.
    m_trace.setOnForeignLoop([this] { m_ticks.armStandIn(); });
}

FormWindow::~FormWindow()
{
    m_trace.close();
    m_host.setShowTrace(nullptr);
    m_ticks.stop();
    m_signalWindow = nullptr;
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    m_host.setWindow(nullptr);
    m_host.setBeforeBox(nullptr);
}

bool FormWindow::createAndShow(HINSTANCE instance, int showCommand)
{
    m_instance = instance;
    registerTopLevelClass(instance, kWindowClass, &windowProc);
    m_window = CreateWindowExW(kExStyle, kWindowClass, widen(kWindow.caption).c_str(), kStyle,
                               CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance,
                               nullptr);
    if (!m_window)
        return false;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Published before the flag is read: a signal from another thread then
    // sees the window, or this sees its flag.
    m_signalWindow = m_window;
    if (m_signalRequested)
        PostMessageW(m_window, kSignalMessage, 0, 0);
    m_host.setWindow(m_window);
    m_host.setBeforeBox([this] { m_ticks.armStandIn(); });
    m_host.setShowTrace([this] { showTrace(); });
    m_dpi = dpiForWindow(m_window);
    SetMenu(m_window, m_menu.create(m_window));
    m_controls.create(m_window, instance, m_dpi);
    resizeToForm();

    // The tick runs from the moment the form is read, also behind the
    // boxes that creation may show.
    m_ticks.start(m_window, kTickTimer, m_form.Timer1.interval());
    m_form.Create();
    m_created = true;
    if (m_form.TerminateRequested()) {
        // Posted only now: a box's own loop would have taken it.
        PostQuitMessage(0);
        return true;
    }
    m_host.setLoopRunning(true);
    centreOnDesktop();
    ShowWindow(m_window, showCommand);
    UpdateWindow(m_window);
    SetFocus(m_controls.firstTabStop());
    if (m_signalPending)
        postSignal();
    return true;
}

// Waits for the tick's timer and for messages at once, so that a steady
// window wakes once per tick and nothing else.
int FormWindow::run()
{
    const HANDLE timer = m_ticks.handle();
    DWORD timers = timer ? 1 : 0;
    MSG message{};
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjectsEx(
            timers, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (timers && woke == WAIT_OBJECT_0) {
            m_ticks.ownTick();
            tick();
            continue;
        }
        if (woke == WAIT_FAILED) {
            // Never seen. Without the timer the stand-in ticks; without
            // this wait at all, WaitMessage blocks instead.
            if (timers == 0)
                WaitMessage();
            timers = 0;
        }
        bool quit = false;
        while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            quit = message.message == WM_QUIT;
            if (quit || preTranslate(message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (quit)
            break;
    }
    m_host.setLoopRunning(false);
    m_ticks.stop();
    return m_finished ? m_exitCode : static_cast<int>(message.wParam);
}

bool FormWindow::preTranslate(MSG &message)
{
    if (selectRadioByArrow(message) || m_trace.preTranslate(message))
        return true;
    // Tab, arrow keys, Space and Enter as in a dialog.
    return m_window && IsDialogMessageW(m_window, &message);
}

void FormWindow::showTrace()
{
    // Nothing to sample before the form has its connection, or once the
    // program is ending.
    if (m_window && m_created && !m_finished && !m_form.TerminateRequested())
        m_trace.show(m_window, m_instance);
}

// An arrow key on a radio button selects the next one in the group, as
// Windows' automatic radio buttons do (the dialog manager alone only moves
// the focus): the same click as the mouse's.
bool FormWindow::selectRadioByArrow(const MSG &message)
{
    if (message.message != WM_KEYDOWN || !m_window)
        return false;
    const bool previous = message.wParam == VK_LEFT || message.wParam == VK_UP;
    if (!previous && message.wParam != VK_RIGHT && message.wParam != VK_DOWN)
        return false;
    const HWND focus = GetFocus();
    if (!focus || GetParent(focus) != m_window ||
        (GetWindowLongW(focus, GWL_STYLE) & BS_TYPEMASK) != BS_RADIOBUTTON)
        return false;
    const HWND next = GetNextDlgGroupItem(m_window, focus, previous ? TRUE : FALSE);
    if (next && next != focus) {
        SetFocus(next);
        SendMessageW(next, BM_CLICK, 0, 0);
    }
    return true;
}

void FormWindow::tick()
{
    if (!m_finished)
        m_form.Tick();
    if (m_tickListener)
        m_tickListener();
}

void FormWindow::postSignal()
{
    m_signalRequested = true;
    if (const HWND window = m_signalWindow)
        PostMessageW(window, kSignalMessage, 0, 0);
}

LRESULT CALLBACK FormWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *self = reinterpret_cast<FormWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handleMessage(message, wParam, lParam);
}

LRESULT FormWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
    case WM_ENTERIDLE:
        // A menu's, a move's or a box's own loop: the tick's stand-in serves it.
        m_ticks.armStandIn();
        break;
    case WM_TIMER:
        if (wParam != kTickTimer)
            break;
        if (m_ticks.standInTicks())
            tick();
        return 0;
    case kSignalMessage:
        signalClose();
        return 0;
    case WM_COMMAND:
        if (lParam == 0 && HIWORD(wParam) == 0 && m_menu.command(LOWORD(wParam)))
            return 0;
        if (lParam != 0 && m_controls.command(LOWORD(wParam), HIWORD(wParam)))
            return 0;
        break;
    case WM_CTLCOLORSTATIC:
        return m_controls.colorStatic(reinterpret_cast<HDC>(wParam),
                                      reinterpret_cast<HWND>(lParam));
    case WM_SIZE: m_controls.parentResized(); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(m_window, &paint);
        m_controls.paintBevels(dc);
        EndPaint(m_window, &paint);
        return 0;
    }
    case WM_ACTIVATE:
        // Focus leaves with the window and comes back to the same control.
        if (LOWORD(wParam) == WA_INACTIVE) {
            m_focus = GetFocus();
        } else {
            SetFocus(m_focus && IsChild(m_window, m_focus) ? m_focus : m_controls.firstTabStop());
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        m_dpi = HIWORD(wParam);
        m_controls.layout(m_dpi);
        const auto *suggested = reinterpret_cast<const RECT *>(lParam);
        SetWindowPos(m_window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        resizeToForm();
        return 0;
    }
    case WM_CLOSE: userClose(); return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
        if (!wParam)
            return 0;
        // The system ends the process, with a status of its own, soon after
        // this returns: save now, and let a failure end it at once.
        signalClose();
        if (m_finished && m_exitCode != 0) {
            m_form.Connection.reset();
            ExitProcess(static_cast<UINT>(m_exitCode));
        }
        return 0;
    case WM_DESTROY:
        m_trace.close();
        m_signalWindow = nullptr;
        m_ticks.stop();
        PostQuitMessage(m_exitCode);
        return 0;
    default: break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

// Closing by the user: after the start-up error the program ends without
// the close handler; a close handler that failed has shown its error, and
// the program ends without the setting, saying so on stderr.
void FormWindow::userClose()
{
    if (m_finished)
        return;
    if (!m_created) {
        m_signalPending = true;
        return;
    }
    // The trace first: its thread ends before the form lets its port go.
    m_trace.close();
    if (!m_form.Close())
        return;
    if (const std::string &failure = m_form.CloseFailure(); !failure.empty()) {
        writeText(Stream::Error, "pinlamp: " + failure + "\n");
        finish(1);
        return;
    }
    finish(0);
}

// A signal must end the program: the settings are saved once, without a
// box that nobody may be there to answer; a failure is said on stderr and
// ends the program with status 1. During creation the boxes it shows are
// closed and the close waits for creation to end.
void FormWindow::signalClose()
{
    if (m_finished)
        return;
    if (!m_created) {
        m_signalPending = true;
        closeOpenBoxes();
        return;
    }
    m_trace.close();
    const std::string failure = m_form.CloseOnRequest();
    if (!failure.empty())
        writeText(Stream::Error, "pinlamp: " + failure + "\n");
    // A user's close whose error box is open has failed already; it says
    // so once its box has gone.
    finish(failure.empty() && m_form.CloseFailure().empty() ? 0 : 1);
}

void FormWindow::finish(int exitCode)
{
    m_exitCode = exitCode;
    // A signal may have ended the program while the close's box was open.
    if (m_finished)
        return;
    m_finished = true;
    m_ticks.stop();
    closeOpenBoxes();
    m_trace.close();
    DestroyWindow(m_window);
}

void FormWindow::closeOpenBoxes() const
{
    EnumThreadWindows(GetCurrentThreadId(), closeBox, 0);
}

// The client area the form asks for, with this system's frame and menu
// bar around it (with classic metrics this is the form's outer size).
void FormWindow::resizeToForm()
{
    const int width = scaled(kWindow.clientWidth, m_dpi);
    const int height = scaled(kWindow.clientHeight, m_dpi);
    const RECT outer = outerRectFor(width, height, kStyle, kExStyle, m_dpi);
    SetWindowPos(m_window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps takes more than one line: make up for it.
    RECT client;
    GetClientRect(m_window, &client);
    if (client.bottom != height) {
        RECT window;
        GetWindowRect(m_window, &window);
        SetWindowPos(m_window, nullptr, 0, 0, window.right - window.left,
                     window.bottom - window.top + height - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void FormWindow::centreOnDesktop()
{
    RECT area;
    const HMONITOR monitor = MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        area = info.rcWork;
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT window;
    GetWindowRect(m_window, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    SetWindowPos(m_window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace pinlamp::win32view
