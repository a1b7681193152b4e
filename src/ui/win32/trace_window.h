#pragma once

// Before <windows.h>, which defines the names of its constants as macros.
#include "tester/lpt.h"
#include "tester/trace/trace_model.h"
#include "ui/win32/trace_picture.h"
#include "win32api/platform.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pinlamp {
class TForm1;
}

namespace pinlamp::win32view {

class Win32Host;

// The live trace of the port's 17 lines: a resizable top-level window
// owned by the form's, with its controls in a row at the top, the picture
// below and a status bar. It samples from the moment it opens until it
// closes, through the form's connection, on the port the form selects.
class TraceWindow {
public:
    // The window's controls, by their command identifiers.
    enum Control : int {
        SpanChoice = 200,
        RateChoice,
        PauseButton,
        TriggerLineChoice,
        TriggerEdgeChoice,
        TriggerPositionChoice,
        ArmButton,
        SaveButton,
    };
    static constexpr UINT kDrawTimer = 1;
    static constexpr UINT kDrawIntervalMs = 33;

    // Asks where to save; nothing when the user cancelled.
    using AskPath = std::function<std::optional<std::string>(HWND owner)>;
    // Shows what went wrong.
    using ShowError = std::function<void(HWND owner, const std::string &text)>;

    TraceWindow(TForm1 &form, Win32Host &host);
    ~TraceWindow();
    TraceWindow(const TraceWindow &) = delete;
    TraceWindow &operator=(const TraceWindow &) = delete;

    // Opens the window beside `owner` and starts sampling, or brings the
    // open one forward.
    void show(HWND owner, HINSTANCE instance);
    // Stops sampling and destroys the window; returns once the sampling
    // thread has ended.
    void close();
    bool isOpen() const { return m_window != nullptr; }

    // Keys for the window before the loop dispatches them: Space pauses
    // wherever the focus is but on a button, Tab moves between controls.
    bool preTranslate(MSG &message);

    // Called when a loop other than the program's own begins (a move of
    // the window, the file dialog), so that the form's tick goes on.
    void setOnForeignLoop(std::function<void()> onForeignLoop) { m_onForeignLoop = std::move(onForeignLoop); }
    void setAskPath(AskPath askPath) { m_askPath = std::move(askPath); }
    void setShowError(ShowError showError) { m_showError = std::move(showError); }

    HWND handle() const { return m_window; }
    HWND picture() const { return m_picture; }
    const TracePicture &pixels() const { return m_pixels; }
    HWND statusBar() const { return m_statusBar; }
    HWND control(Control id) const { return m_window ? GetDlgItem(m_window, id) : nullptr; }
    // The model the window paints; null while it is closed.
    const trace::TraceModel *model() const { return m_model.get(); }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK pictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handlePicture(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls(HINSTANCE instance);
    HWND addControl(const wchar_t *windowClass, const std::wstring &text, DWORD style, int id);
    void fillChoices();
    void layOut();
    void placeBeside(HWND owner);
    void command(int id, int notification);
    void frame();
    void showStatus();
    void save();
    void togglePause();
    void destroyed();

    TForm1 &m_form;
    Win32Host &m_host;
    std::unique_ptr<trace::TraceModel> m_model;
    TracePicture m_pixels;
    HWND m_window = nullptr;
    HWND m_picture = nullptr;
    HWND m_statusBar = nullptr;
    HWND m_focus = nullptr;
    // The row of controls, in their order from left to right.
    std::vector<HWND> m_row;
    HFONT m_font = nullptr;
    int m_dpi = 96;
    std::wstring m_statusShown;
    std::wstring m_cursorShown;
    // The choices kept from one opening to the next.
    int m_span = int(trace::kDefaultSpan);
    int m_rate = int(trace::kDefaultRate);
    int m_triggerLine = 0;
    int m_triggerEdge = 0;
    int m_triggerPosition = int(trace::kDefaultTriggerPosition);
    std::function<void()> m_onForeignLoop;
    AskPath m_askPath;
    ShowError m_showError;
};

} // namespace pinlamp::win32view
