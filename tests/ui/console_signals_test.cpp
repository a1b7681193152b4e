// Ctrl+C through a real console, in a program of its own: the console the
// test makes takes its output with it. The system runs the handler on a
// thread of its own. A Ctrl+C that comes before the window exists reaches
// the window once it is made; handlers that run while the signals' object
// comes and goes find their target whole or not at all, and the process
// lives on. Runs under Wine with an X display (or on Windows).
#include "homes/virtual/virtual_pc.h"
#include "tester/lpt.h"
#include "ui/win32/console.h"
#include "ui/win32/form_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

using namespace pinlamp;
using namespace pinlamp::win32view;

namespace {

std::atomic<int> consoleSignals{0};
void postFromConsole(void *window)
{
    ++consoleSignals;
    static_cast<FormWindow *>(window)->postSignal();
}
void countOnly(void *) { ++consoleSignals; }
// Beneath the program's handler: a Ctrl+C that finds none would otherwise
// end the test.
BOOL WINAPI swallowSignal(DWORD) { return TRUE; }

TEST(ConsoleSignalsTest, CtrlCBeforeTheWindowClosesItOnceMade)
{
    // A console of the test's own, which Ctrl+C can be sent to (the one a
    // console program is started with may be a pipe's stand-in); the
    // test's output stays where it went.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    const bool made = AllocConsole() != FALSE;
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    SetStdHandle(STD_ERROR_HANDLE, error);
    if (!made)
        GTEST_SKIP() << "no console here (error " << GetLastError() << ")";
    SetConsoleCtrlHandler(swallowSignal, TRUE);
    const auto folder = std::filesystem::temp_directory_path() /
                        ("pinlamp-console-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    virtualpc::VirtualPc pc;
    virtualpc::VirtualPc::configureDemo(pc);
    Win32Host host;
    TForm1 form(pc, pc, host);
    auto window = std::make_unique<FormWindow>(form, host);
    consoleSignals = 0;
    {
        const ConsoleSignals signals(postFromConsole, window.get());
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
            GTEST_SKIP() << "no Ctrl+C here (error " << GetLastError() << ")";
        const DWORD start = GetTickCount();
        while (consoleSignals == 0 && GetTickCount() - start < 5000)
            Sleep(10);
        ASSERT_EQ(consoleSignals, 1);
        ASSERT_TRUE(window->createAndShow(GetModuleHandleW(nullptr)));
        EXPECT_EQ(window->run(), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file("Config.txt"));
    }

    // The handler's object made and dropped while signals keep coming.
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop) {
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            Sleep(1);
        }
    });
    int dummy = 0;
    for (int i = 0; i < 200; ++i) {
        const ConsoleSignals signals(countOnly, &dummy);
        Sleep(1);
    }
    stop = true;
    sender.join();
    // Every handler that found no target returned; the process is still here.
    EXPECT_GT(consoleSignals, 1);
    SetConsoleCtrlHandler(swallowSignal, FALSE);
    window.reset();
    std::filesystem::current_path(folder.parent_path());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
