// The native trace window, worked as a user works it: the form's menu item,
// Space, the window's own choices and buttons, clicks on the picture, the
// save with its dialog answered; what it shows read from its pixels and its
// status bar. Runs under Wine with an X display (or on Windows).
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"
#include "tester/form_definition.h"
#include "tester/lpt.h"
#include "ui/win32/form_window.h"
#include "ui/win32/wide_text.h"

#include "../tester/window_globals.h"
#include "trace_view_cases.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace pinlamp;
using namespace pinlamp::win32view;

namespace {

// Under software emulation (the 32-bit side's guest) everything takes
// several times as long.
bool emulated() { return std::getenv("PINLAMP_EMULATED") != nullptr; }

std::string windowText(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return narrow(text);
}

std::string panelText(HWND statusBar, int part)
{
    const auto length = LOWORD(SendMessageW(statusBar, SB_GETTEXTLENGTHW, WPARAM(part), 0));
    std::wstring text(std::size_t(length) + 1, L'\0');
    SendMessageW(statusBar, SB_GETTEXTW, WPARAM(part), reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return narrow(text);
}

std::vector<std::string> choices(HWND combo)
{
    std::vector<std::string> items;
    const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
        wchar_t text[128] = {};
        SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
        items.push_back(narrow(text));
    }
    return items;
}

std::string chosen(HWND combo)
{
    const auto index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    const auto items = choices(combo);
    return index >= 0 && std::size_t(index) < items.size() ? items[std::size_t(index)] : "";
}

// The form on the virtual PC with its Win32 window, and its trace worked
// through the messages that the user's mouse and keys make.
class Win32TraceDriver : public tracecases::Driver {
public:
    ~Win32TraceDriver() override
    {
        m_window.reset();
        m_form.reset();
    }

    void start(const std::string &scenario) override
    {
        std::string error;
        if (!virtualpc::configureScenario(m_pc, scenario, error))
            ADD_FAILURE() << error;
        // The trace reads the port thousands of times a second: a record of
        // every access would fill a 32-bit program's memory in seconds.
        m_pc.setRecording(false);
        m_form = std::make_unique<TForm1>(m_pc, m_pc, m_host);
        m_window = std::make_unique<FormWindow>(*m_form, m_host);
        if (!m_window->createAndShow(GetModuleHandleW(nullptr)))
            ADD_FAILURE() << "no window";
        m_window->trace().setAskPath([this](HWND) { return m_savePath; });
        m_window->trace().setShowError(
            [this](HWND, const std::string &text) { m_errorShown = text; });
    }

    void clickMenu(const std::string &name) override
    {
        SendMessageW(m_window->handle(), WM_COMMAND, m_window->menuCommand(name), 0);
    }

    bool traceShown() override
    {
        const HWND trace = m_window->trace().handle();
        return trace && IsWindowVisible(trace);
    }

    const trace::TraceModel *model() override { return m_window->trace().model(); }

    void pump(int ms) override
    {
        const DWORD limit = DWORD(ms) * (emulated() ? 4 : 1);
        const DWORD start = GetTickCount();
        for (;;) {
            // Bounded even while messages keep coming: on a slow machine a
            // picture takes longer to draw than the timer's period, and the
            // queue is never empty. What was posted comes first, so a few
            // messages past the limit always reach it.
            MSG message;
            for (int past = 0; (GetTickCount() - start < limit || past++ < 64) &&
                               PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) {
                if (message.message == WM_QUIT || m_window->preTranslate(message))
                    continue;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            const DWORD waited = GetTickCount() - start;
            if (waited >= limit)
                return;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(10, limit - waited),
                                      QS_ALLINPUT);
        }
    }

    void pressSpace() override
    {
        // As the keyboard brings it: through the loop, to the trace.
        PostMessageW(m_window->trace().handle(), WM_KEYDOWN, VK_SPACE, 0x00390001);
        pump(0);
    }

    void widenPicture(std::size_t columns) override
    {
        // The frame dragged wider by what the picture lacks: more than a
        // small screen holds, as a window may be.
        const HWND trace = m_window->trace().handle();
        const std::size_t now = m_window->trace().pixels().plotWidth();
        if (now >= columns)
            return;
        RECT outer;
        GetWindowRect(trace, &outer);
        SetWindowPos(trace, nullptr, 0, 0, outer.right - outer.left + int(columns - now),
                     outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
        pump(0);
    }

    void resizeTrace(int width) override
    {
        const HWND trace = m_window->trace().handle();
        RECT outer;
        GetWindowRect(trace, &outer);
        SetWindowPos(trace, nullptr, 0, 0, width, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        pump(0);
    }

    void chooseSpan(int seconds) override
    {
        choose(TraceWindow::SpanChoice, trace::spanCaption(seconds));
    }

    void armTrigger(std::size_t line, bool rising, double position) override
    {
        choose(TraceWindow::TriggerLineChoice, trace::lineCaption(line));
        choose(TraceWindow::TriggerEdgeChoice, rising ? "фронт" : "спад");
        choose(TraceWindow::TriggerPositionChoice, std::to_string(int(position * 100 + 0.5)) + " %");
        click(TraceWindow::ArmButton);
    }

    std::vector<std::uint32_t> picture() override
    {
        const HWND picture = m_window->trace().picture();
        RECT client;
        GetClientRect(picture, &client);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = client.right;
        info.bmiHeader.biHeight = -client.bottom; // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        const HDC dc = CreateCompatibleDC(nullptr);
        const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HGDIOBJ old = SelectObject(dc, bitmap);
        PrintWindow(picture, dc, PW_CLIENTONLY);
        GdiFlush();
        const auto *pixels = static_cast<const std::uint32_t *>(bits);
        std::vector<std::uint32_t> copy(pixels, pixels + client.right * client.bottom);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return copy;
    }

    void clickPicture(std::size_t column, bool rightButton) override
    {
        const HWND picture = m_window->trace().picture();
        const LPARAM at = MAKELPARAM(m_window->trace().pixels().columnX(column), 4);
        SendMessageW(picture, rightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN,
                     rightButton ? MK_RBUTTON : MK_LBUTTON, at);
        SendMessageW(picture, rightButton ? WM_RBUTTONUP : WM_LBUTTONUP, 0, at);
    }

    std::string cursorText() override { return panelText(m_window->trace().statusBar(), 1); }

    std::string saveVcd(const std::string &path) override
    {
        m_savePath = path;
        m_errorShown.clear();
        click(TraceWindow::SaveButton);
        return m_errorShown;
    }

    void closeTrace() override
    {
        PostMessageW(m_window->trace().handle(), WM_CLOSE, 0, 0);
        pump(0);
    }

    bool samplingRuns() override { return model() && model()->sampling(); }

    Frame formFrame() override { return frameOf(m_window->handle()); }
    Frame traceFrame() override { return frameOf(m_window->trace().handle()); }
    Frame screenArea() override
    {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(m_window->handle(), MONITOR_DEFAULTTOPRIMARY), &info);
        return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    }

    FormWindow &window() { return *m_window; }
    virtualpc::VirtualPc &pc() { return m_pc; }
    TForm1 &form() { return *m_form; }
    // The next save's dialog gives this answer; nothing shown so far.
    void answerSaveWith(std::optional<std::string> path)
    {
        m_savePath = std::move(path);
        m_errorShown.clear();
    }
    const std::string &errorShown() const { return m_errorShown; }

    // Picks the item of that text, with the notification the choice sends.
    void choose(TraceWindow::Control id, const std::string &item)
    {
        const HWND combo = m_window->trace().control(id);
        const auto index = SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1),
                                        reinterpret_cast<LPARAM>(widen(item).c_str()));
        if (index == CB_ERR) {
            ADD_FAILURE() << "no choice " << item;
            return;
        }
        SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
        SendMessageW(m_window->trace().handle(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
    }

    void click(TraceWindow::Control id)
    {
        SendMessageW(m_window->trace().handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(m_window->trace().control(id)));
    }

private:
    static Frame frameOf(HWND window)
    {
        RECT r{};
        GetWindowRect(window, &r);
        return {r.left, r.top, r.right, r.bottom};
    }

    virtualpc::VirtualPc m_pc;
    Win32Host m_host;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<FormWindow> m_window;
    std::optional<std::string> m_savePath;
    std::string m_errorShown;
};

class Win32TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        m_dir = std::filesystem::temp_directory_path() /
                ("pinlamp-trace-" + std::to_string(GetCurrentProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
        resetWindowGlobals();
        m_driver = std::make_unique<Win32TraceDriver>();
    }

    void TearDown() override
    {
        m_driver.reset();
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // The trace of `scenario`, opened from the menu.
    void open(const std::string &scenario)
    {
        m_driver->start(scenario);
        m_driver->clickMenu("Trace1");
        ASSERT_TRUE(m_driver->traceShown());
    }

    TraceWindow &trace() { return m_driver->window().trace(); }

    std::filesystem::path m_previous;
    std::filesystem::path m_dir;
    std::unique_ptr<Win32TraceDriver> m_driver;
};

// The cases every view of the trace passes, one test each.
class Win32TraceCases : public Win32TraceTest,
                        public ::testing::WithParamInterface<tracecases::Case> {};

TEST_P(Win32TraceCases, PassesTheCaseOfEveryView)
{
    const tracecases::Case &c = GetParam();
    // A record is kept where the build asks, for a reader of VCD to open
    // afterwards.
    const char *keep = std::getenv("PINLAMP_TRACE_VCD");
    const std::string path = keep ? keep : (m_dir / "trace.vcd").string();
    if (emulated() && c.needsFullRate) {
        // Nothing of an earlier run is left for the reader to take as this one's.
        if (c.savesRecord)
            std::remove(path.c_str());
        GTEST_SKIP() << c.name << " needs the sampling rate that emulation lacks";
    }
    EXPECT_EQ(c.run(*m_driver, path), "");
}

// "menu item opens the trace": MenuItemOpensTheTrace.
std::string caseName(const ::testing::TestParamInfo<tracecases::Case> &info)
{
    std::string name;
    bool wordStarts = true;
    for (const char *c = info.param.name; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (*c == ' ') {
            wordStarts = true;
        } else if (std::isalnum(byte)) {
            name += wordStarts ? static_cast<char>(std::toupper(byte)) : *c;
            wordStarts = false;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryView, Win32TraceCases, ::testing::ValuesIn(tracecases::kCases),
                         caseName);

// What only the Win32 window has to get right.

// The menu bar keeps its items, with the trace's a command at its end.
TEST_F(Win32TraceTest, TheMenuBarEndsWithTheTracesCommand)
{
    m_driver->start("demo");
    const HMENU bar = GetMenu(m_driver->window().handle());
    std::vector<const MenuDefinition *> topLevel;
    for (const MenuDefinition &definition : menuDefinitions())
        if (!*definition.parent)
            topLevel.push_back(&definition);
    ASSERT_EQ(GetMenuItemCount(bar), int(topLevel.size()));
    for (std::size_t position = 0; position < topLevel.size(); ++position) {
        const MenuDefinition &item = *topLevel[position];
        SCOPED_TRACE(item.name);
        wchar_t caption[64] = {};
        GetMenuStringW(bar, UINT(position), caption, 64, MF_BYPOSITION);
        EXPECT_EQ(narrow(caption), item.caption);
        const HMENU popup = GetSubMenu(bar, int(position));
        if (*item.event) {
            EXPECT_EQ(popup, nullptr);
            EXPECT_EQ(GetMenuItemID(bar, int(position)), m_driver->window().menuCommand(item.name));
            continue;
        }
        // A popup with its items, in order.
        ASSERT_NE(popup, nullptr);
        int index = 0;
        for (const MenuDefinition &child : menuDefinitions()) {
            if (std::string_view(child.parent) != item.name)
                continue;
            GetMenuStringW(popup, UINT(index), caption, 64, MF_BYPOSITION);
            EXPECT_EQ(narrow(caption), child.caption);
            EXPECT_EQ(GetMenuItemID(popup, index), m_driver->window().menuCommand(child.name));
            ++index;
        }
        EXPECT_EQ(GetMenuItemCount(popup), index);
    }
    wchar_t last[64] = {};
    GetMenuStringW(bar, UINT(topLevel.size() - 1), last, 64, MF_BYPOSITION);
    EXPECT_EQ(narrow(last), "Осциллограмма");
}

// One trace window, owned by the form's, resizable, with the choices in
// Russian; the menu item again brings the same window forward.
TEST_F(Win32TraceTest, OneOwnedWindowWithItsChoices)
{
    open("demo");
    const HWND window = trace().handle();
    EXPECT_EQ(windowText(window), "Осциллограмма — Pinlamp");
    EXPECT_EQ(GetWindow(window, GW_OWNER), m_driver->window().handle());
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME);
    m_driver->clickMenu("Trace1");
    EXPECT_EQ(trace().handle(), window);
    int windows = 0;
    for (HWND found = FindWindowExW(nullptr, nullptr, L"PinlampTrace", nullptr); found;
         found = FindWindowExW(nullptr, found, L"PinlampTrace", nullptr))
        ++windows;
    EXPECT_EQ(windows, 1);

    EXPECT_EQ(choices(trace().control(TraceWindow::SpanChoice)),
              (std::vector<std::string>{"1 с", "2 с", "5 с", "10 с"}));
    EXPECT_EQ(chosen(trace().control(TraceWindow::SpanChoice)), "2 с");
    EXPECT_EQ(choices(trace().control(TraceWindow::RateChoice)),
              (std::vector<std::string>{"Максимальная", "100 кГц", "10 кГц", "1 кГц"}));
    EXPECT_EQ(chosen(trace().control(TraceWindow::RateChoice)), "10 кГц");
    EXPECT_EQ(m_driver->model()->rate(), trace::Rate::Hz10k);
    const auto lines = choices(trace().control(TraceWindow::TriggerLineChoice));
    ASSERT_EQ(lines.size(), trace::kLineCount);
    EXPECT_EQ(lines[tracecases::kErrorRow], "Error (15)");
    EXPECT_EQ(choices(trace().control(TraceWindow::TriggerEdgeChoice)),
              (std::vector<std::string>{"фронт", "спад"}));
    for (auto [id, caption] : {std::pair{TraceWindow::PauseButton, "Пауза"},
                               std::pair{TraceWindow::ArmButton, "Запуск"},
                               std::pair{TraceWindow::SaveButton, "Сохранить VCD…"}})
        EXPECT_EQ(windowText(trace().control(id)), caption);

    // The rate chosen is the rate sampled.
    m_driver->choose(TraceWindow::RateChoice, "1 кГц");
    EXPECT_EQ(m_driver->model()->rate(), trace::Rate::Hz1k);
    EXPECT_TRUE(m_driver->samplingRuns());
}

// What is drawn piece by piece, where each picture changed, is what a
// whole drawing of the same picture shows.
TEST_F(Win32TraceTest, PaintingWhatChangedEqualsPaintingItAll)
{
    open("counter");
    m_driver->chooseSpan(1);
    m_driver->pump(700);
    m_driver->clickPicture(100, false);
    m_driver->pump(300);
    m_driver->pressSpace();
    m_driver->pump(100);
    ASSERT_TRUE(m_driver->model()->frozen());
    const auto pieces = m_driver->picture();
    // A width that differs by one column draws it all afresh; back again.
    RECT outer;
    GetWindowRect(trace().handle(), &outer);
    SetWindowPos(trace().handle(), nullptr, 0, 0, outer.right - outer.left + 1,
                 outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
    m_driver->pump(50);
    SetWindowPos(trace().handle(), nullptr, 0, 0, outer.right - outer.left,
                 outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
    m_driver->pump(50);
    const auto whole = m_driver->picture();
    ASSERT_EQ(pieces.size(), whole.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        differ += pieces[i] != whole[i];
    EXPECT_EQ(differ, 0u);
}

// Space pauses also with the focus on a choice; the pause button says
// how to go on.
TEST_F(Win32TraceTest, SpaceOnAChoicePausesAndTheButtonSaysSo)
{
    open("demo");
    const HWND span = trace().control(TraceWindow::SpanChoice);
    SetFocus(span);
    PostMessageW(span, WM_KEYDOWN, VK_SPACE, 0x00390001);
    m_driver->pump(50);
    EXPECT_TRUE(m_driver->model()->frozen());
    EXPECT_EQ(windowText(trace().control(TraceWindow::PauseButton)), "Продолжить");
    m_driver->click(TraceWindow::PauseButton);
    EXPECT_FALSE(m_driver->model()->frozen());
    EXPECT_EQ(windowText(trace().control(TraceWindow::PauseButton)), "Пауза");
}

// A save that cannot be written says why; one the user cancels writes
// nothing and says nothing.
TEST_F(Win32TraceTest, AFailedSaveSaysWhyAndACancelledOneNothing)
{
    open("counter");
    m_driver->pump(200);
    const std::string missing = (m_dir / "no-such-folder" / "trace.vcd").string();
    const std::string error = m_driver->saveVcd(missing);
    EXPECT_EQ(error.rfind("Файл VCD не сохранён: ", 0), 0u) << error;
    EXPECT_FALSE(std::filesystem::exists(missing));

    m_driver->answerSaveWith(std::nullopt);
    m_driver->click(TraceWindow::SaveButton);
    EXPECT_EQ(m_driver->errorShown(), "");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "trace.vcd"));
}

// The system's save dialog, answered as a user would: a file name in a
// folder of its own, then Save. The program's current folder, where the
// form keeps its setting, stays where it was.
BOOL CALLBACK answerSaveDialog(HWND window, LPARAM path)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring_view(className) != L"#32770" || !IsWindowVisible(window))
        return TRUE;
    // The file name's field: the edit of the explorer dialog's combo box,
    // or the older dialog's edit.
    constexpr int kNameCombo = 0x47C, kNameEdit = 0x480;
    const std::wstring name = widen(*reinterpret_cast<const std::string *>(path));
    if (!SetDlgItemTextW(window, kNameCombo, name.c_str()))
        SetDlgItemTextW(window, kNameEdit, name.c_str());
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return FALSE;
}

std::string dialogAnswer;
void CALLBACK lookForSaveDialog(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), answerSaveDialog,
                      reinterpret_cast<LPARAM>(&dialogAnswer));
}

TEST_F(Win32TraceTest, TheSaveDialogSavesWhereTheUserSaysAndKeepsTheCurrentFolder)
{
    open("counter");
    m_driver->pump(300);
    m_driver->pressSpace();
    trace().setAskPath(nullptr);
    std::filesystem::create_directory(m_dir / "records");
    dialogAnswer = (m_dir / "records" / "counter.vcd").string();
    const auto before = std::filesystem::current_path();
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, lookForSaveDialog);
    m_driver->click(TraceWindow::SaveButton);
    KillTimer(nullptr, timer);
    EXPECT_EQ(m_driver->errorShown(), "");
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir / "records" / "counter.vcd"));
    EXPECT_EQ(std::filesystem::current_path(), before);
}

// The form's close closes the trace first: no sampling thread survives it,
// and the setting is saved as before.
TEST_F(Win32TraceTest, TheFormsCloseEndsTheTraceFirst)
{
    open("demo");
    ASSERT_TRUE(m_driver->samplingRuns());
    SendMessageW(m_driver->window().handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(trace().isOpen());
    EXPECT_EQ(m_driver->model(), nullptr);
    EXPECT_TRUE(m_driver->form().Closed());
    EXPECT_TRUE(std::filesystem::is_regular_file("Config.txt"));
}

// The trace follows the port the form selects: DATA 0 set on LPT2 alone
// shows high once the form has moved there.
TEST_F(Win32TraceTest, TheTraceFollowsTheFormsPort)
{
    open("demo");
    m_driver->pump(100);
    ASSERT_FALSE(m_driver->model()->columns(0).back().endHigh);
    SendMessageW(m_driver->window().handle(), WM_COMMAND,
                 m_driver->window().menuCommand("LPT21"), 0);
    SendMessageW(m_driver->window().control("Button1"), BM_CLICK, 0, 0);
    ASSERT_EQ(m_driver->pc().adapter(0x278).dataLatch(), 0x01);
    ASSERT_EQ(m_driver->pc().adapter(0x378).dataLatch(), 0x00);
    m_driver->pump(200);
    EXPECT_TRUE(m_driver->samplingRuns());
    EXPECT_TRUE(m_driver->model()->columns(0).back().endHigh);
}

} // namespace
