/*
 * Joins a trace model to a window: the timer, the lists, the buttons and the mouse all act on
 * m_model, and the result comes back as a picture and two status texts. frame() is the common
 * path: it collects samples, has the columns rebuilt, draws the differences into m_pixels and
 * invalidates just those rectangles, which WM_PAINT then copies out. show() creates model, window
 * and controls in that order, and WM_DESTROY leads to destroyed(), which drops them. In between,
 * m_window and m_picture being null tells the window procedures and layOut() to hold back. The
 * list choices stay in members for the next opening.
 */
#include "ui/win32/trace_window.h"

#include "tester/form_definition.h"
#include "tester/lpt.h"
#include "ui/win32/dpi.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/win32_host.h"
#include "ui/win32/window_class.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <string>

namespace pinlamp::win32view {

namespace {

constexpr const wchar_t *kWindowClass = L"PinlampTrace";
constexpr const wchar_t *kPictureClass = L"PinlampTracePicture";
// Lies outside the Control identifiers, which run from 200 to 207, so GetDlgItem() cannot mistake
// the picture for a control.
constexpr int kPictureId = 300;
// WS_CLIPCHILDREN keeps the window's own background painting off the picture and the controls.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
// The window's first size at 96 pixels per inch (client area).
constexpr int kClientWidth = 980;
constexpr int kClientHeight = 600;
// The narrowest the window goes, at 96 pixels per inch.
constexpr int kMinimumWidth = 480;

// Runs at each opening. Registering a name that exists already fails and leaves the first
// registration in force, so the result for the picture's class is not examined. That class gets no
// background brush, as the picture covers its whole client area.
void registerClasses(HINSTANCE instance, WNDPROC windowProc, WNDPROC pictureProc)
{
    registerTopLevelClass(instance, kWindowClass, windowProc);

    WNDCLASSEXW pictureClass{};
    pictureClass.cbSize = sizeof pictureClass;
    pictureClass.lpfnWndProc = pictureProc;
    pictureClass.hInstance = instance;
    pictureClass.hCursor = LoadCursorW(nullptr, IDC_CROSS);
    pictureClass.lpszClassName = kPictureClass;
    RegisterClassExW(&pictureClass);
}

// The system's save dialog. The current directory is where the form keeps
// its setting, so the dialog must leave it as it was.
std::optional<std::string> askWithDialog(HWND owner)
{
    // Carries the proposed name in and the chosen path out.
    wchar_t file[MAX_PATH] = L"trace.vcd";
    const std::wstring title = widen(trace::words::kSaveTitle);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    // Pairs of description and pattern, each ended by a zero. The zero that C++ adds to the
    // literal makes the second one in a row, which ends the list.
    dialog.lpstrFilter = L"Файлы VCD (*.vcd)\0*.vcd\0Все файлы (*.*)\0*.*\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = L"vcd";
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                   OFN_HIDEREADONLY;
    // Zero means cancelled or failed alike; both reach the caller as no path, and save() then does
    // nothing.
    if (!GetSaveFileNameW(&dialog))
        return std::nullopt;
    return narrow(file);
}

std::wstring textOf(HWND window)
{
    // The reported length leaves out the closing zero, which GetWindowTextW() writes too. A
    // caption of 5 characters gets a buffer of 6, the call returns 5, and the resize cuts the zero
    // off again. An empty caption gives an empty string.
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

bool isButton(HWND window)
{
    // A longer class name is cut to 15 characters, which still cannot equal the six of "Button".
    // The comparison ignores case, since the controls are created as "BUTTON".
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    return lstrcmpiW(className, L"Button") == 0;
}

} // namespace

TraceWindow::TraceWindow(TForm1 &form, Win32Host &host) : m_form(form), m_host(host) {}

// The window goes first: its controls use m_font, and destroying it calls back into destroyed(),
// which needs the members still alive. The font is not tied to one opening, so it is deleted here.
TraceWindow::~TraceWindow()
{
    close();
    if (m_font)
        DeleteObject(m_font);
}

void TraceWindow::show(HWND owner, HINSTANCE instance)
{
    if (m_window) {
        if (IsIconic(m_window))
            ShowWindow(m_window, SW_RESTORE);
        SetWindowPos(m_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetActiveWindow(m_window);
        return;
    }
    registerClasses(instance, &windowProc, &pictureProc);
    // The model comes before the window because placeBeside() leads through layOut() to frame(),
    // which does nothing without one.
    m_model = std::make_unique<trace::TraceModel>();
    m_model->setSpanSeconds(trace::kSpanSeconds[std::size_t(m_span)]);
    const std::wstring title =
        widen(m_form.Trace1.caption() + " — " + std::string(kApplicationTitle));
    // m_window stays null until this call returns, so windowProc() leaves the messages sent during
    // creation to the system. The size is zero for now: the density that scales it is known only
    // once the window exists.
    m_window = CreateWindowExW(kExStyle, kWindowClass, title.c_str(), kStyle, CW_USEDEFAULT,
                               CW_USEDEFAULT, 0, 0, owner, nullptr, instance, this);
    // Without a window there must be no model either, so that a later show() starts from the
    // closed state.
    if (!m_window) {
        m_model.reset();
        return;
    }
    m_dpi = dpiForWindow(m_window);
    // The controls must exist before placeBeside(), whose layOut() returns at once while m_picture
    // is null.
    createControls(instance);
    placeBeside(owner);
    m_model->start(m_form.portGate(), selectedAdapter(), trace::kRates[std::size_t(m_rate)]);
    SetTimer(m_window, kDrawTimer, kDrawIntervalMs, nullptr);
    ShowWindow(m_window, SW_SHOWNORMAL);
    // The first picture does not wait for the timer: it is drawn into the bitmap here and painted
    // at once by UpdateWindow().
    frame();
    UpdateWindow(m_window);
    SetFocus(m_picture);
}

// DestroyWindow() sends WM_DESTROY before it returns, so destroyed() has run and the model is gone
// when this ends. On a closed window it does nothing.
void TraceWindow::close()
{
    if (m_window)
        DestroyWindow(m_window);
}

void TraceWindow::destroyed()
{
    // The timer is named by its window, so it is stopped while m_window still holds the handle.
    KillTimer(m_window, kDrawTimer);
    // Joins the sampling thread: nothing of it outlives the window.
    m_model.reset();
    // From here both window procedures pass whatever still arrives, such as WM_NCDESTROY, to the
    // system. The shown texts are cleared as well, because showStatus() sends only a text that
    // differs, and the next status bar starts out empty.
    m_window = m_picture = m_statusBar = m_focus = nullptr;
    m_row.clear();
    m_statusShown.clear();
    m_cursorShown.clear();
}

HWND TraceWindow::addControl(const wchar_t *windowClass, const std::wstring &text, DWORD style,
                             int id)
{
    const HWND control = CreateWindowExW(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                         0, 0, 0, 0, m_window, reinterpret_cast<HMENU>(INT_PTR(id)),
                                         GetModuleHandleW(nullptr), nullptr);
    // The order of the calls is the order from left to right in layOut(); it is also the order in
    // which Tab visits the controls, which is why layOut() moves them with SWP_NOZORDER.
    m_row.push_back(control);
    return control;
}

void TraceWindow::createControls(HINSTANCE instance)
{
    constexpr DWORD kChoice = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
    constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
    using namespace trace::words;
    addControl(L"STATIC", widen(kSpan), kLabel, -1);
    addControl(L"COMBOBOX", L"", kChoice | WS_GROUP, SpanChoice);
    addControl(L"STATIC", widen(kRate), kLabel, -1);
    addControl(L"COMBOBOX", L"", kChoice, RateChoice);
    addControl(L"BUTTON", widen(kPause), kButton, PauseButton);
    addControl(L"STATIC", widen(kTriggerLine), kLabel, -1);
    addControl(L"COMBOBOX", L"", kChoice, TriggerLineChoice);
    addControl(L"COMBOBOX", L"", kChoice, TriggerEdgeChoice);
    addControl(L"COMBOBOX", L"", kChoice, TriggerPositionChoice);
    addControl(L"BUTTON", widen(kArm), kButton, ArmButton);
    addControl(L"BUTTON", widen(kSave), kButton, SaveButton);
    // Kept out of m_row, since the picture and the status bar are placed separately. As with the
    // window itself, m_picture is null during this call and pictureProc() leaves the first
    // messages to the system.
    m_picture = CreateWindowExW(0, kPictureClass, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0,
                                0, 0, 0, m_window, reinterpret_cast<HMENU>(INT_PTR(kPictureId)),
                                instance, this);
    m_statusBar = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                  0, 0, 0, 0, m_window, nullptr, instance, nullptr);
    fillChoices();
}

void TraceWindow::fillChoices()
{
    // The lists are not sorted, so an item's index is also its index in the trace:: table it came
    // from; command() relies on that. CB_SETCURSEL sends no CBN_SELCHANGE, so filling the lists
    // does not run command().
    const auto fill = [this](int id, const std::vector<std::string> &items, int selected) {
        const HWND choice = GetDlgItem(m_window, id);
        for (const std::string &item : items)
            SendMessageW(choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
        SendMessageW(choice, CB_SETCURSEL, WPARAM(selected), 0);
    };
    std::vector<std::string> spans, rates, lines, positions;
    for (int seconds : trace::kSpanSeconds)
        spans.push_back(trace::spanCaption(seconds));
    for (trace::Rate rate : trace::kRates)
        rates.push_back(trace::rateCaption(rate));
    for (std::size_t line = 0; line < trace::kLineCount; ++line)
        lines.push_back(trace::lineCaption(line));
    for (double position : trace::kTriggerPositions)
        positions.push_back(trace::positionCaption(position));
    fill(SpanChoice, spans, m_span);
    fill(RateChoice, rates, m_rate);
    fill(TriggerLineChoice, lines, m_triggerLine);
    // Rising must stay first: the arm button takes index 0 as the rising edge.
    fill(TriggerEdgeChoice, {trace::words::kRising, trace::words::kFalling}, m_triggerEdge);
    fill(TriggerPositionChoice, positions, m_triggerPosition);
}

// The controls from left to right, on as many rows as the width needs;
// the picture takes the rest above the status bar.
void TraceWindow::layOut()
{
    // WM_SIZE can arrive before the picture has been created.
    if (!m_window || !m_picture)
        return;
    // Made on the first layout and again after WM_DPICHANGED has dropped the old one.
    if (!m_font) {
        m_font = createStatusFont(m_dpi);
    }
    RECT client;
    GetClientRect(m_window, &client);
    const int margin = scaled(6, m_dpi);
    const HDC dc = GetDC(m_window);
    const HGDIOBJ old = SelectObject(dc, m_font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // High enough for both the buttons and the text. At 96 pixels per inch a 16 pixel font gives
    // max(24, 16 + 8) = 24, and a 20 pixel font gives 28.
    const int lineHeight = std::max(scaled(24, m_dpi), int(metrics.tmHeight) + scaled(8, m_dpi));
    int x = margin, y = margin;
    for (HWND control : m_row) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        const int id = GetDlgCtrlID(control);
        int width = 0, gap = scaled(4, m_dpi);
        switch (id) {
        case SpanChoice: width = scaled(64, m_dpi); break;
        case RateChoice: width = scaled(108, m_dpi); break;
        case TriggerLineChoice: width = scaled(108, m_dpi); break;
        case TriggerEdgeChoice: width = scaled(72, m_dpi); break;
        case TriggerPositionChoice: width = scaled(64, m_dpi); break;
        case PauseButton: width = scaled(88, m_dpi); gap = scaled(10, m_dpi); break;
        case ArmButton: width = scaled(80, m_dpi); break;
        case SaveButton: width = scaled(116, m_dpi); gap = scaled(10, m_dpi); break;
        // The labels: as wide as their text, measured with the font selected above.
        default: {
            const std::wstring text = textOf(control);
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
            width = int(extent.cx) + scaled(2, m_dpi);
            gap = scaled(10, m_dpi);
        }
        }
        // The gap belongs in front of a control, and the first one in a row has none.
        if (x > margin)
            x += gap;
        // The first test keeps a control that is too wide for any row from leaving an empty row
        // above it. For example, at 96 pixels per inch with a client width of 480, the margin is 6
        // and the limit 474: a list 108 wide at x = 370 would end at 478, so it moves to x = 6,
        // and y goes from 6 to 6 + 24 + 3 = 33.
        if (x > margin && x + width > client.right - margin) {
            x = margin;
            y += lineHeight + margin / 2;
        }
        // A label's identifier of -1 is recognised whole or as its low 16 bits. Labels are centred
        // in the row: 16 pixels of text in a row of 24 start 4 pixels down.
        if (id == -1 || id == 0xFFFF) {
            SetWindowPos(control, nullptr, x, y + (lineHeight - metrics.tmHeight) / 2, width,
                         metrics.tmHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (!isButton(control)) {
            // A drop-down list's height is its list's; its field sizes itself.
            SetWindowPos(control, nullptr, x, y, width, scaled(240, m_dpi),
                         SWP_NOZORDER | SWP_NOACTIVATE);
            RECT field;
            // The field's height is known only after the first placement. These are screen
            // coordinates, but only their difference is used.
            GetWindowRect(control, &field);
            SetWindowPos(control, nullptr, x, y + (lineHeight - (field.bottom - field.top)) / 2,
                         width, scaled(240, m_dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            SetWindowPos(control, nullptr, x, y, width, lineHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        x += width;
    }
    // The font must be out of the device context before that is released, as it lives on in
    // m_font.
    SelectObject(dc, old);
    ReleaseDC(m_window, dc);

    SendMessageW(m_statusBar, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    // On WM_SIZE the status bar moves itself to the bottom edge and sets its own height, so its
    // rectangle is read afterwards.
    SendMessageW(m_statusBar, WM_SIZE, 0, 0);
    RECT status;
    GetWindowRect(m_statusBar, &status);
    const int statusHeight = status.bottom - status.top;
    // Forgetting the shown texts makes frame() below send them again; for a cursor text that also
    // fits the panel to the new width.
    m_statusShown.clear();
    m_cursorShown.clear();

    const int top = y + lineHeight + margin;
    // A low window, or a minimized one, would give a negative height.
    const int height = std::max(0, int(client.bottom) - statusHeight - top);
    SetWindowPos(m_picture, nullptr, 0, top, client.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The resize makes the next update draw everything, and frame() runs that update at once. The
    // whole picture is invalidated after it because frame() skips drawing, and so invalidates
    // nothing, when the plot has no width.
    m_pixels.resize(client.right, height, m_dpi);
    frame();
    InvalidateRect(m_picture, nullptr, FALSE);
}

// Beside the form where the screen has room, on the side with more of it,
// and inside the screen's work area whatever its size.
void TraceWindow::placeBeside(HWND owner)
{
    // The constants give the client area; AdjustWindowRectEx() adds the frame and the title bar
    // around it.
    RECT outer{0, 0, scaled(kClientWidth, m_dpi), scaled(kClientHeight, m_dpi)};
    AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
    int width = outer.right - outer.left, height = outer.bottom - outer.top;
    RECT area;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &info))
        area = info.rcWork;
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // Besides fitting the screen, this keeps the lower bound of both clamps below from exceeding
    // the upper, which std::clamp requires.
    width = std::min(width, int(area.right - area.left));
    height = std::min(height, int(area.bottom - area.top));
    // Without an owner the form counts as an empty rectangle in the corner: all the room is on its
    // right, and the trace opens at the left edge.
    RECT form{area.left, area.top, area.left, area.top};
    if (owner)
        GetWindowRect(owner, &form);
    int roomRight = area.right - form.right, roomLeft = form.left - area.left;
    const int rest = int(area.right - area.left) - int(form.right - form.left);
    // Take a work area 1280 wide from 0 and a form 400 wide at x = 440. Each side has 440, too
    // little for the trace, but rest is 880, above the minimum of 480 at 96 pixels per inch. The
    // form moves to 0, and the trace gets x = 400 and a width of 880. If rest is below the
    // minimum, the form stays and the clamp lets the trace overlap it.
    if (owner && std::max(roomRight, roomLeft) < width && rest >= scaled(kMinimumWidth, m_dpi)) {
        // A screen too narrow for both side by side as they stand: the form
        // moves to the left edge and the trace takes what is left, rather
        // than hide the form's lamps behind it.
        SetWindowPos(owner, nullptr, area.left, form.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetWindowRect(owner, &form);
        roomRight = area.right - form.right;
        roomLeft = 0;
        width = std::min(width, rest);
    }
    int x = roomRight >= roomLeft ? form.right : form.left - width;
    x = std::clamp(x, int(area.left), int(area.right) - width);
    const int y = std::clamp(int(form.top), int(area.top), int(area.bottom) - height);
    SetWindowPos(m_window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // WM_SIZE comes only when the size really changes; this call lays everything out in either
    // case.
    layOut();
}

// One picture: what the sampling brought, drawn where it changed.
void TraceWindow::frame()
{
    if (!m_model)
        return;
    // The order matters: refresh() builds the columns from what has been collected, and update()
    // compares those columns with what the bitmap shows.
    m_model->collect();
    // Asked for at each picture, so that another port chosen in the form while the trace is open
    // takes effect.
    m_model->setAdapter(selectedAdapter());
    // With no room for a plot the samples are still collected and the status still shown.
    if (const std::size_t width = m_pixels.plotWidth()) {
        m_model->refresh(width);
        for (const RECT &changed : m_pixels.update(*m_model))
            InvalidateRect(m_picture, &changed, FALSE);
    }
    showStatus();
}

void TraceWindow::showStatus()
{
    std::wstring status = widen(m_model->statusText());
    // This runs with each timer tick, so a text goes to the control only when it differs; repeated
    // sending would repaint the bar for nothing.
    if (status != m_statusShown) {
        m_statusShown = std::move(status);
        SendMessageW(m_statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(m_statusShown.c_str()));
    }
    std::wstring cursors = widen(m_model->cursorText());
    if (cursors != m_cursorShown) {
        m_cursorShown = std::move(cursors);
        // The cursors' panel as wide as its text; the state has the rest.
        const HDC dc = GetDC(m_statusBar);
        const HGDIOBJ old = SelectObject(dc, m_font);
        SIZE extent{};
        GetTextExtentPoint32W(dc, m_cursorShown.c_str(), int(m_cursorShown.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(m_statusBar, dc);
        RECT client;
        GetClientRect(m_statusBar, &client);
        // The entries are the right edges of the panels, and -1 means up to the end. At 96 pixels
        // per inch, a bar 980 wide and a cursor text of 200 give max(326, 980 - 200 - 36) = 744. A
        // text of 700 would leave 244, so the state keeps its third, 326.
        int parts[2] = {std::max(int(client.right) / 3,
                                 int(client.right) - int(extent.cx) - scaled(36, m_dpi)),
                        -1};
        SendMessageW(m_statusBar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
        SendMessageW(m_statusBar, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(m_cursorShown.c_str()));
    }
    const HWND pause = GetDlgItem(m_window, PauseButton);
    // Waiting for a trigger counts as stopped here, so the button offers to resume in both states.
    const std::wstring caption = widen(m_model->frozen() || m_model->waitingForTrigger()
                                           ? trace::words::kResume
                                           : trace::words::kPause);
    if (textOf(pause) != caption)
        SetWindowTextW(pause, caption.c_str());
}

void TraceWindow::togglePause()
{
    if (!m_model)
        return;
    m_model->togglePause();
    // Shows the new state and the button's new caption without waiting for the timer.
    frame();
}

void TraceWindow::command(int id, int notification)
{
    const HWND control = GetDlgItem(m_window, id);
    const int selected = int(SendMessageW(control, CB_GETCURSEL, 0, 0));
    // With nothing selected the index is -1; the test keeps it from being used on the tables
    // below.
    if (notification == CBN_SELCHANGE && selected >= 0) {
        switch (id) {
        case SpanChoice:
            m_span = selected;
            m_model->setSpanSeconds(trace::kSpanSeconds[std::size_t(selected)]);
            frame();
            break;
        case RateChoice:
            m_rate = selected;
            m_model->setRate(trace::kRates[std::size_t(selected)]);
            break;
        // The three trigger choices are only remembered; they reach the model when the arm button
        // is pressed.
        case TriggerLineChoice: m_triggerLine = selected; break;
        case TriggerEdgeChoice: m_triggerEdge = selected; break;
        case TriggerPositionChoice: m_triggerPosition = selected; break;
        default: break;
        }
        return;
    }
    if (notification != BN_CLICKED)
        return;
    switch (id) {
    case PauseButton: togglePause(); break;
    case ArmButton:
        m_model->armTrigger({std::size_t(m_triggerLine), m_triggerEdge == 0,
                             trace::kTriggerPositions[std::size_t(m_triggerPosition)]});
        frame();
        break;
    // The dialog runs a message loop of its own, in which the window can be closed. That is why
    // m_window is tested again after the switch.
    case SaveButton: save(); break;
    default: return;
    }
    // Space pauses again, instead of pressing the button once more.
    if (m_window)
        SetFocus(m_picture);
}

void TraceWindow::save()
{
    const HWND window = m_window;
    std::optional<std::string> path;
    if (m_askPath) {
        path = m_askPath(window);
    } else {
        if (m_onForeignLoop)
            m_onForeignLoop();
        path = askWithDialog(window);
    }
    // The form may have closed the trace while the dialog was open.
    if (!path || !m_model)
        return;
    // An empty text means success.
    const std::string error = m_model->saveVcd(*path);
    if (error.empty())
        return;
    const std::string text = trace::words::kSaveFailed + error;
    if (m_showError)
        m_showError(window, text);
    else
        m_host.showError(window, text);
}

bool TraceWindow::preTranslate(MSG &message)
{
    // False hands the message back to the program's loop, which goes on to dispatch it.
    if (!m_window || (message.hwnd != m_window && !IsChild(m_window, message.hwnd)))
        return false;
    if (message.message == WM_KEYDOWN && message.wParam == VK_SPACE) {
        const HWND focus = GetFocus();
        // In an open list Space belongs to the list. Windows that are no drop-down list answer
        // this message with 0, so the focused window needs no test of its kind.
        const bool dropped = focus && SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0);
        if (!focus || (!isButton(focus) && !dropped)) {
            togglePause();
            return true;
        }
    }
    // When this is true the message has been dispatched already, and the loop must not dispatch it
    // a second time.
    return IsDialogMessageW(m_window, &message) != FALSE;
}

// The object's pointer arrives with WM_NCCREATE and is kept in the window's user data. Some
// messages come even earlier, when there is no pointer yet, and others while m_window is still
// null or null again; the system's procedure answers all of those.
LRESULT CALLBACK TraceWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *self = reinterpret_cast<TraceWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !self->m_window)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handleMessage(message, wParam, lParam);
}

LRESULT TraceWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A local copy, because m_window is cleared when the window is destroyed while the calls below
    // still need a handle.
    const HWND window = m_window;
    switch (message) {
    case WM_TIMER:
        if (wParam == kDrawTimer) {
            frame();
            return 0;
        }
        break;
    case WM_COMMAND:
        // lParam names the control that sent the notification. It is zero for commands without
        // one, such as Escape turned into IDCANCEL by IsDialogMessageW(), and those are ignored.
        if (lParam != 0 && m_model)
            command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    // In the program's own loop preTranslate() takes Space first; this serves messages dispatched
    // by another loop.
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            togglePause();
            return 0;
        }
        break;
    case WM_SIZE: layOut(); return 0;
    case WM_GETMINMAXINFO: {
        // Wider than a small screen when the user asks: a second of 1 ms
        // steps wants a thousand columns or two.
        auto *limits = reinterpret_cast<MINMAXINFO *>(lParam);
        limits->ptMinTrackSize = {scaled(kMinimumWidth, m_dpi), scaled(360, m_dpi)};
        limits->ptMaxTrackSize.x = std::max(limits->ptMaxTrackSize.x, LONG(scaled(3000, m_dpi)));
        limits->ptMaxTrackSize.y = std::max(limits->ptMaxTrackSize.y, LONG(scaled(1600, m_dpi)));
        return 0;
    }
    case WM_ENTERSIZEMOVE:
    case WM_ENTERMENULOOP:
        if (m_onForeignLoop)
            m_onForeignLoop();
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Remembers which control had the focus, to return to it on activation; the picture
            // gets it if that control is unknown or not in this window. Returning 0 there matters,
            // as the system's procedure would put the focus on the window itself.
            m_focus = GetFocus();
        } else {
            SetFocus(m_focus && IsChild(window, m_focus) ? m_focus : m_picture);
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        // The density is set and the old font dropped before the move, because SetWindowPos() may
        // send WM_SIZE and so lay everything out already. The explicit layOut() covers a suggested
        // rectangle of unchanged size.
        m_dpi = HIWORD(wParam);
        if (m_font)
            DeleteObject(m_font);
        m_font = nullptr;
        const auto *suggested = reinterpret_cast<const RECT *>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        layOut();
        return 0;
    }
    case WM_CLOSE: close(); return 0;
    case WM_DESTROY: destroyed(); return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK TraceWindow::pictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *self = reinterpret_cast<TraceWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // While the picture is being created, and after destroyed(), m_picture does not match and the
    // system's procedure answers.
    if (!self || !self->m_picture || self->m_picture != window)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handlePicture(message, wParam, lParam);
}

LRESULT TraceWindow::handlePicture(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Reports the background as erased: the bitmap covers it, and erasing first would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(m_picture, &paint);
        m_pixels.copyTo(dc, paint.rcPaint);
        EndPaint(m_picture, &paint);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(m_picture, &client);
        m_pixels.copyTo(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        SetFocus(m_picture);
        // Signed, as a coordinate can be negative: 0xFFFF is -1, not 65535.
        const auto column = m_pixels.columnAt(short(LOWORD(lParam)), short(HIWORD(lParam)));
        if (!column || !m_model)
            return 0;
        // The left button sets cursor 0 and the right one cursor 1. Nothing is collected or
        // rebuilt here; update() finds the moved cursor, and the rest of the picture stays as it
        // was.
        m_model->setCursor(message == WM_LBUTTONDOWN ? 0 : 1, *column);
        for (const RECT &changed : m_pixels.update(*m_model))
            InvalidateRect(m_picture, &changed, FALSE);
        showStatus();
        return 0;
    }
    // Stops IsDialogMessageW() from using the arrows to move the focus away from the picture. Tab
    // is not claimed, so it still moves on.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            togglePause();
            return 0;
        }
        break;
    default: break;
    }
    return DefWindowProcW(m_picture, message, wParam, lParam);
}

} // namespace pinlamp::win32view
