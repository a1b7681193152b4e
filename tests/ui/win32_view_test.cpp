// The native Win32 window mirrors the form model, forwards clicks and keys,
// places the controls where the form says and ends as the form's rules say.
// Runs under Wine with an X display (or on Windows).
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"
#include "tester/form_definition.h"
#include "tester/lpt.h"
#include "ui/win32/dpi.h"
#include "ui/win32/form_window.h"
#include "ui/win32/wide_text.h"

#include "../tester/window_globals.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace pinlamp;
using namespace pinlamp::win32view;

namespace {

std::string windowText(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return narrow(text);
}

std::string panelText(HWND statusBar, int part)
{
    wchar_t text[256] = {};
    SendMessageW(statusBar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
    return narrow(text);
}

// Runs the thread's messages until `done` holds, for at most `limitMs`.
template <typename Condition> bool pumpUntil(Condition done, DWORD limitMs = 5000)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// What a message box showed, answered with OK from inside its own loop.
struct BoxSeen {
    std::string caption;
    std::string text;
    bool icon = false;
    std::string panelDuringBox;
};
BoxSeen boxSeen;
const FormWindow *boxOwner = nullptr;
int boxLooks = 0;

BOOL CALLBACK findIcon(HWND child, LPARAM found)
{
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (std::wstring_view(className) == L"Static" || std::wstring_view(className) == L"STATIC") {
        if (IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0) != 0)
            *reinterpret_cast<bool *>(found) = true;
    }
    return TRUE;
}

BOOL CALLBACK answerBox(HWND window, LPARAM answered)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring_view(className) != L"#32770" || !IsWindowVisible(window))
        return TRUE;
    // Give the window's ticks a chance to run behind the box first.
    const std::string panel = boxOwner ? panelText(boxOwner->statusBar(), 0) : "";
    if (++boxLooks < 40 && panel.find('h') == std::string::npos)
        return FALSE;
    boxSeen.caption = windowText(window);
    boxSeen.text = windowText(GetDlgItem(window, 0xFFFF));
    EnumChildWindows(window, findIcon, reinterpret_cast<LPARAM>(&boxSeen.icon));
    boxSeen.panelDuringBox = panel;
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    *reinterpret_cast<bool *>(answered) = true;
    return FALSE;
}

void CALLBACK lookForBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    bool answered = false;
    EnumThreadWindows(GetCurrentThreadId(), answerBox, reinterpret_cast<LPARAM>(&answered));
    if (answered)
        KillTimer(nullptr, timer);
}

// Ticks counted by the window's tick listener, and those seen while a box
// that the window's own running loop opened was up.
int ticks = 0;
void countTick() { ++ticks; }
struct BoxFromLoop {
    FormWindow *window = nullptr;
    int looks = 0;
    int ticksAtFirstLook = 0;
    int ticksDuringBox = -1;
};
BoxFromLoop boxFromLoop;

BOOL CALLBACK watchBoxFromLoop(HWND window, LPARAM)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring_view(className) != L"#32770" || !IsWindowVisible(window))
        return TRUE;
    if (boxFromLoop.looks++ == 0) {
        boxFromLoop.ticksAtFirstLook = ticks;
    } else if (boxFromLoop.looks == 6) {
        boxFromLoop.ticksDuringBox = ticks - boxFromLoop.ticksAtFirstLook;
        PostMessageW(window, WM_COMMAND, IDOK, 0);
        // Ends the window's loop once the box is gone.
        boxFromLoop.window->postSignal();
    }
    return FALSE;
}

void CALLBACK lookForBoxFromLoop(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), watchBoxFromLoop, 0);
}

void CALLBACK closeFromLoop(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    PostMessageW(boxFromLoop.window->handle(), WM_CLOSE, 0, 0);
}

class Win32ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        m_dir = std::filesystem::temp_directory_path() /
                ("pinlamp-view-" + std::to_string(GetCurrentProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        std::filesystem::current_path(m_dir);
        virtualpc::VirtualPc::configureDemo(m_pc);
        resetWindowGlobals();
        boxSeen = {};
        boxLooks = 0;
    }

    void TearDown() override
    {
        boxOwner = nullptr;
        m_window.reset();
        m_form.reset();
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        // A quit that an ended window posted must not reach the next test.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    void show()
    {
        // A window of an earlier show() lets go of its form first.
        m_window.reset();
        m_form = std::make_unique<TForm1>(m_pc, m_pc, m_host);
        m_window = std::make_unique<FormWindow>(*m_form, m_host);
        boxOwner = m_window.get();
        ASSERT_TRUE(m_window->createAndShow(GetModuleHandleW(nullptr)));
    }

    RECT clientRectOf(HWND child) const
    {
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, m_window->handle(), reinterpret_cast<POINT *>(&rect), 2);
        return rect;
    }

    int scale(int value) const { return scaled(value, m_window->dpi()); }

    std::string nameOf(HWND child) const
    {
        for (const ControlDefinition &definition : controlDefinitions()) {
            if (m_window->control(definition.name) == child)
                return definition.name;
        }
        return "?";
    }

    std::filesystem::path m_previous;
    std::filesystem::path m_dir;
    virtualpc::VirtualPc m_pc;
    Win32Host m_host;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<FormWindow> m_window;
};

TEST_F(Win32ViewTest, PlacesEveryControlAsTheFormSays)
{
    show();
    int hints = 0;
    for (const ControlDefinition &definition : controlDefinitions()) {
        SCOPED_TRACE(definition.name);
        const HWND child = m_window->control(definition.name);
        switch (definition.kind) {
        case ControlKind::Timer:
        case ControlKind::MainMenu:
        case ControlKind::Bevel:
            EXPECT_EQ(child, nullptr);
            continue;
        case ControlKind::StatusBar: {
            // The status bar keeps to the bottom edge, as wide as the window.
            const RECT rect = clientRectOf(child);
            EXPECT_EQ(rect.left, 0);
            EXPECT_EQ(rect.right, scale(kWindow.clientWidth));
            EXPECT_EQ(rect.bottom, scale(kWindow.clientHeight));
            continue;
        }
        default: break;
        }
        ASSERT_NE(child, nullptr);
        const RECT rect = clientRectOf(child);
        EXPECT_EQ(rect.left, scale(definition.left));
        EXPECT_EQ(rect.top, scale(definition.top));
        if (definition.kind == ControlKind::Label) {
            // Labels size themselves to their caption.
            EXPECT_GT(rect.right - rect.left, 0);
        } else {
            EXPECT_EQ(rect.right - rect.left, scale(definition.width));
            EXPECT_EQ(rect.bottom - rect.top, scale(definition.height));
        }
        EXPECT_EQ(windowText(child), definition.caption);
        hints += *definition.hint ? 1 : 0;
    }

    RECT client;
    GetClientRect(m_window->handle(), &client);
    EXPECT_EQ(client.right, scale(kWindow.clientWidth));
    EXPECT_EQ(client.bottom, scale(kWindow.clientHeight));
    const auto style = GetWindowLongPtrW(m_window->handle(), GWL_STYLE);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_EQ(windowText(m_window->handle()), "Pinlamp");

    // Two panels: the first as wide as the form says, the second to the edge.
    int edges[4] = {};
    ASSERT_EQ(SendMessageW(m_window->statusBar(), SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)),
              2);
    EXPECT_EQ(edges[0], scale(panelDefinitions()[0].width));
    EXPECT_EQ(edges[1], -1);
    EXPECT_EQ(panelText(m_window->statusBar(), 1), "Порт: LPT1");

    // Every hint is a tool of the window's tooltip.
    const HWND tooltip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
    int tools = 0;
    for (HWND found = tooltip; found;
         found = FindWindowExW(nullptr, found, TOOLTIPS_CLASSW, nullptr)) {
        if (GetWindow(found, GW_OWNER) == m_window->handle())
            tools += static_cast<int>(SendMessageW(found, TTM_GETTOOLCOUNT, 0, 0));
    }
    EXPECT_EQ(tools, hints);

    // The menu bar as the form defines it.
    const HMENU menu = GetMenu(m_window->handle());
    ASSERT_NE(menu, nullptr);
    wchar_t caption[64] = {};
    GetMenuStringW(menu, 0, caption, 64, MF_BYPOSITION);
    EXPECT_EQ(narrow(caption), menuDefinition("N1").caption);
    GetMenuStringW(GetSubMenu(menu, 0), 0, caption, 64, MF_BYPOSITION);
    EXPECT_EQ(narrow(caption), "LPT1 Yes!");
}

TEST_F(Win32ViewTest, TabVisitsTheButtonsThenTheCheckedRadioButton)
{
    show();
    std::vector<std::string> visited;
    HWND focus = m_window->control("Button1");
    for (int i = 0; i < 14; ++i) {
        visited.push_back(nameOf(focus));
        focus = GetNextDlgTabItem(m_window->handle(), focus, FALSE);
    }
    EXPECT_EQ(visited, (std::vector<std::string>{
                           "Button1", "Button2", "Button3", "Button4", "Button5", "Button6",
                           "Button7", "Button8", "RadioButton1", "ButtonStrobe", "ButtonAutoLF",
                           "ButtonInit", "ButtonSelectIn", "Button1"}));
    // Once the other radio button is checked, Tab reaches the group there.
    m_form->RadioButton2.click();
    EXPECT_EQ(nameOf(GetNextDlgTabItem(m_window->handle(), m_window->control("Button8"), FALSE)),
              "RadioButton2");
    // Arrow keys move within the group.
    EXPECT_EQ(nameOf(GetNextDlgGroupItem(m_window->handle(), m_window->control("RadioButton2"),
                                         FALSE)),
              "RadioButton1");
}

TEST_F(Win32ViewTest, AnArrowKeySelectsTheRadioButtonItMovesTo)
{
    show();
    ASSERT_TRUE(m_form->RadioButton1.checked());
    SetFocus(m_window->control("RadioButton1"));
    // Through the window's own loop, which the signal then ends.
    PostMessageW(m_window->control("RadioButton1"), WM_KEYDOWN, VK_DOWN, 0);
    m_window->postSignal();
    m_window->run();
    EXPECT_TRUE(m_form->RadioButton2.checked());
    EXPECT_FALSE(m_form->RadioButton1.checked());
}

TEST_F(Win32ViewTest, ClickOnData7ReachesThePortAndTheLamp)
{
    show();
    SendMessageW(m_window->control("Button8"), BM_CLICK, 0, 0);
    EXPECT_EQ(m_pc.adapter(0x378).dataLatch(), 0x80);
    EXPECT_EQ(windowText(m_window->control("Label8")), "High");
    EXPECT_TRUE(pumpUntil(
        [&] { return panelText(m_window->statusBar(), 0) == "Регистр DR: 128d  80h"; }));
}

TEST_F(Win32ViewTest, TheTickBringsTheInputsToTheLamps)
{
    show();
    // Strobe's output reaches Select through the loopback plug; the next
    // tick reads it.
    SendMessageW(m_window->control("ButtonStrobe"), BM_CLICK, 0, 0);
    EXPECT_EQ(windowText(m_window->control("LabelStrobe")), "High");
    EXPECT_TRUE(pumpUntil([&] { return windowText(m_window->control("LabelSelect")) == "High"; }));
}

TEST_F(Win32ViewTest, MirrorsTheModelAndForwardsMenuAndRadioClicks)
{
    show();
    const HWND label = m_window->control("LabelStrobe");
    RECT before;
    GetWindowRect(label, &before);
    m_form->LabelStrobe.setCaption("High");
    RECT after;
    GetWindowRect(label, &after);
    EXPECT_EQ(windowText(label), "High");
    EXPECT_GT(after.right - after.left, before.right - before.left);

    m_form->Button3.setEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(m_window->control("Button3")));

    SendMessageW(m_window->handle(), WM_COMMAND, m_window->menuCommand("LPT21"), 0);
    wchar_t caption[64] = {};
    GetMenuStringW(GetSubMenu(GetMenu(m_window->handle()), 0), 1, caption, 64, MF_BYPOSITION);
    EXPECT_EQ(narrow(caption), "LPT2 Yes!");
    EXPECT_EQ(panelText(m_window->statusBar(), 1), "Порт: LPT2");

    SendMessageW(m_window->control("RadioButton2"), BM_CLICK, 0, 0);
    EXPECT_TRUE(m_form->RadioButton2.checked());
    EXPECT_EQ(SendMessageW(m_window->control("RadioButton2"), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(m_window->control("RadioButton1"), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(m_window->control("Button1")));
    // Clicking the checked button again runs nothing.
    m_pc.clearRecord();
    SendMessageW(m_window->control("RadioButton2"), BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(m_window->control("RadioButton2"), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(m_pc.accesses().empty());
}

TEST_F(Win32ViewTest, StartUpErrorBoxKeepsTheTickAndEndsTheProgram)
{
    std::string error;
    ASSERT_TRUE(virtualpc::configureScenario(m_pc, "no-driver", error)) << error;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, lookForBox);
    show();
    KillTimer(nullptr, timer);
    EXPECT_EQ(boxSeen.caption, "ERROR");
    EXPECT_EQ(boxSeen.text.rfind("Ошибка при создании объекта Lpt, код = ", 0), 0u)
        << boxSeen.text;
    EXPECT_FALSE(boxSeen.icon);
    // The ticks inside the box replaced the form's text of the panel.
    EXPECT_EQ(boxSeen.panelDuringBox, "Регистр DR: 0d  0h");
    EXPECT_TRUE(m_host.terminateRequested());
    EXPECT_FALSE(IsWindowVisible(m_window->handle()));
    // The program ends without the close handler: nothing saved, the
    // connection stays until the end.
    EXPECT_EQ(m_window->run(), 0);
    EXPECT_FALSE(m_form->Closed());
    EXPECT_TRUE(m_form->Connection);
}

// The user's close saves; one whose save fails shows the error box once,
// then the program ends without the setting, with status 1: asking again
// would only fail again.
TEST_F(Win32ViewTest, UsersCloseSavesAndAFailedCloseShowsTheErrorOnceAndEnds)
{
    show();
    std::filesystem::remove("Config.txt");
    SendMessageW(m_window->handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(m_form->Closed());
    EXPECT_EQ(m_window->run(), 0);
    {
        std::ifstream saved("Config.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "Port: LPT1\r\n");
    }

    show();
    std::filesystem::remove("Config.txt");
    std::filesystem::create_directory("Config.txt");
    const HWND window = m_window->handle();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, lookForBox);
    SendMessageW(window, WM_CLOSE, 0, 0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(boxSeen.caption, "Pinlamp");
    EXPECT_TRUE(boxSeen.icon);
    EXPECT_TRUE(m_form->Closed());
    EXPECT_EQ(m_window->run(), 1);
    EXPECT_FALSE(IsWindow(window));
    // No tick after the close.
    m_pc.clearRecord();
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(m_pc.record().empty());
}

TEST_F(Win32ViewTest, ABoxOpenedFromTheRunningLoopKeepsTheTick)
{
    show();
    std::filesystem::remove("Config.txt");
    std::filesystem::create_directory("Config.txt");
    ticks = 0;
    boxFromLoop = {m_window.get()};
    m_window->setTickListener(countTick);
    // Once the loop has run a while, a close that fails opens its error box.
    SetTimer(nullptr, 0, 100, closeFromLoop);
    const UINT_PTR looker = SetTimer(nullptr, 0, 20, lookForBoxFromLoop);
    const int status = m_window->run();
    KillTimer(nullptr, looker);
    EXPECT_EQ(status, 1); // the signal's save failed too
    EXPECT_GT(ticks, 0);
    EXPECT_GT(boxFromLoop.ticksDuringBox, 0);
}

TEST_F(Win32ViewTest, ASignalSavesOnceWithoutABox)
{
    show();
    std::filesystem::remove("Config.txt");
    std::filesystem::create_directory("Config.txt");
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, lookForBox);
    m_window->postSignal();
    const int status = m_window->run();
    KillTimer(nullptr, timer);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(boxSeen.caption, "");
    EXPECT_FALSE(IsWindow(m_window->handle()));

    std::filesystem::remove("Config.txt");
    show();
    m_window->postSignal();
    EXPECT_EQ(m_window->run(), 0);
    std::ifstream saved("Config.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "Port: LPT1\r\n");
}

// Before Windows 10 1803 there is no high-resolution timer: the tick then
// comes from a plain waitable timer with the system's period raised to 1 ms.
TEST(TickSourceTest, WithoutHighResolutionTheRaisedPeriodTicks)
{
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    TickSource source;
    ASSERT_TRUE(source.start(window, 7, 10, false));
    EXPECT_EQ(source.kind(), TickSource::Kind::RaisedPeriod);
    ASSERT_NE(source.handle(), nullptr);
    const ULONGLONG started = GetTickCount64();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(WaitForSingleObject(source.handle(), 1000), WAIT_OBJECT_0) << "tick " << i;
        source.ownTick();
    }
    // 20 ticks of 10 ms: well under the second that a stalled timer would take.
    EXPECT_LT(GetTickCount64() - started, 1000u);
    source.stop();
    EXPECT_EQ(source.kind(), TickSource::Kind::None);
    DestroyWindow(window);
}

TEST_F(Win32ViewTest, ASignalBeforeTheWindowExistsEndsItOnceMade)
{
    std::filesystem::remove("Config.txt");
    m_form = std::make_unique<TForm1>(m_pc, m_pc, m_host);
    m_window = std::make_unique<FormWindow>(*m_form, m_host);
    // Ctrl+C between the handler's installation and the window.
    m_window->postSignal();
    ASSERT_TRUE(m_window->createAndShow(GetModuleHandleW(nullptr)));
    EXPECT_EQ(m_window->run(), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file("Config.txt"));
}

} // namespace

