// Figures of the running Win32 window on the virtual PC with steady inputs,
// over 10 s of its own message loop:
//   ticks       ticks delivered a second and the 99th-percentile interval
//   paints      WM_PAINT messages over 1,000 steady ticks
//   cpu         the process's CPU time as a share of one core
// and which tick source the window uses.
#include "homes/virtual/virtual_pc.h"
#include "tester/lpt.h"
#include "ui/win32/form_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <filesystem>
#include <vector>

namespace {

using pinlamp::win32view::FormWindow;

std::vector<LONGLONG> tickTimes;
long long paintsInWindow = 0;
LARGE_INTEGER frequency;

LRESULT CALLBACK watchMessages(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const auto *message = reinterpret_cast<const MSG *>(lParam);
        if (message->message == WM_PAINT && tickTimes.size() >= 100 &&
                   tickTimes.size() < 1100) {
            ++paintsInWindow;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void noteTick()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    tickTimes.push_back(now.QuadPart);
}

double processCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME &time) {
        return double((ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

void CALLBACK endRun(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }

// The least a window with a 10 ms tick can cost here: a bare window whose
// loop waits on the same kind of timer and does nothing on its ticks. Its
// CPU is read from outside, as the program's is.
int bareWindow(DWORD seconds)
{
    const HWND window =
        CreateWindowExW(0, L"STATIC", L"Pinlamp bench: bare window", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        0, 0, 320, 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002, TIMER_ALL_ACCESS);
    LARGE_INTEGER due;
    due.QuadPart = -100000;
    if (!window || !timer || !SetWaitableTimer(timer, &due, 10, nullptr, nullptr, FALSE)) {
        std::fputs("win32_window_bench: no bare window or timer\n", stderr);
        return 1;
    }
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < seconds * 1000) {
        if (MsgWaitForMultipleObjectsEx(1, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
            WAIT_OBJECT_0)
            continue;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    CloseHandle(timer);
    DestroyWindow(window);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && std::string_view(argv[1]) == "--bare-window")
        return bareWindow(static_cast<DWORD>(std::atoi(argv[2])));

    const auto folder = std::filesystem::temp_directory_path() / "pinlamp-window-bench";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    QueryPerformanceFrequency(&frequency);

    pinlamp::virtualpc::VirtualPc pc;
    pinlamp::virtualpc::VirtualPc::configureDemo(pc);
    pc.setRecording(false);
    pinlamp::win32view::Win32Host host;
    pinlamp::TForm1 form(pc, pc, host);
    FormWindow window(form, host);
    if (!window.createAndShow(GetModuleHandleW(nullptr))) {
        std::fputs("win32_window_bench: no window (is there a display?)\n", stderr);
        return 1;
    }
    // Let the first paints and the start-up's changes settle.
    const DWORD settle = GetTickCount();
    MSG message;
    while (GetTickCount() - settle < 1000) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(1);
    }

    const auto tickKind = window.tickKind();
    const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, watchMessages, nullptr,
                                         GetCurrentThreadId());
    window.setTickListener(noteTick);
    const double cpuBefore = processCpuSeconds();
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    SetTimer(nullptr, 0, 10000, endRun);
    window.run();
    QueryPerformanceCounter(&end);
    const double cpu = processCpuSeconds() - cpuBefore;
    UnhookWindowsHookEx(hook);

    const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    std::vector<double> intervals;
    for (std::size_t i = 1; i < tickTimes.size(); ++i)
        intervals.push_back(double(tickTimes[i] - tickTimes[i - 1]) * 1000.0 /
                            double(frequency.QuadPart));
    std::sort(intervals.begin(), intervals.end());
    const double p99 = intervals.empty() ? 0.0 : intervals[intervals.size() * 99 / 100];
    const double worst = intervals.empty() ? 0.0 : intervals.back();

    std::printf("tick source: %s\n",
                pinlamp::win32view::TickSource::describe(tickKind));
    std::printf("ticks: %zu in %.2f s = %.1f/s; interval p99 %.2f ms, max %.2f ms\n",
                tickTimes.size(), seconds, double(tickTimes.size()) / seconds, p99, worst);
    std::printf("WM_PAINT over 1,000 steady ticks: %lld\n", paintsInWindow);
    std::printf("cpu: %.2f%% of one core (process time over the run)\n", 100.0 * cpu / seconds);
    return 0;
}
