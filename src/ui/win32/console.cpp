#include "ui/win32/console.h"

#include "ui/win32/wide_text.h"

namespace pinlamp::win32view {

namespace {

// What the handler calls, shared by the console's handler thread and the
// thread that installs and removes it: read and written under the lock. The
// event lives as long as the process, so a handler that waits on it never
// meets a closed handle.
struct SignalTarget {
    SRWLOCK lock = SRWLOCK_INIT;
    void (*post)(void *) = nullptr;
    void *context = nullptr;
    HANDLE finished = nullptr;
};
SignalTarget signalTarget;

// The system ends the process about five seconds after a console closes.
constexpr DWORD kCloseWaitMs = 4000;

// Hands the signal on; false when nobody takes it any more. Posted under
// the lock, so the target cannot go away in the middle.
bool postToTarget()
{
    AcquireSRWLockShared(&signalTarget.lock);
    const bool taken = signalTarget.post != nullptr;
    if (taken)
        signalTarget.post(signalTarget.context);
    ReleaseSRWLockShared(&signalTarget.lock);
    return taken;
}

BOOL WINAPI onConsoleSignal(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        postToTarget();
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // Until the window has saved and gone: returning lets the system
        // end the process.
        if (postToTarget())
            WaitForSingleObject(signalTarget.finished, kCloseWaitMs);
        return TRUE;
    default:
        // Log-off and shut-down reach the window as WM_ENDSESSION.
        return FALSE;
    }
}

bool writeTo(HANDLE handle, std::string_view utf8)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring text = widen(utf8);
        DWORD written = 0;
        return WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written,
                             nullptr) != FALSE;
    }
    DWORD written = 0;
    return WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) !=
           FALSE;
}

} // namespace

bool attachParentConsole()
{
    static const bool attached =
        AttachConsole(ATTACH_PARENT_PROCESS) != FALSE || GetLastError() == ERROR_ACCESS_DENIED;
    return attached;
}

bool writeText(Stream stream, std::string_view utf8)
{
    const DWORD which = stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    if (writeTo(GetStdHandle(which), utf8))
        return true;
    if (!attachParentConsole())
        return false;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return false;
    const bool written = writeTo(console, utf8);
    CloseHandle(console);
    return written;
}

ConsoleSignals::ConsoleSignals(void (*post)(void *context), void *context)
{
    static const HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    AcquireSRWLockExclusive(&signalTarget.lock);
    ResetEvent(finished);
    signalTarget.post = post;
    signalTarget.context = context;
    signalTarget.finished = finished;
    ReleaseSRWLockExclusive(&signalTarget.lock);
    // A program started as a GUI program may inherit "ignore Ctrl+C".
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onConsoleSignal, TRUE);
}

ConsoleSignals::~ConsoleSignals()
{
    SetConsoleCtrlHandler(onConsoleSignal, FALSE);
    // Waits for a handler that is posting; one that runs later finds no
    // target and returns.
    AcquireSRWLockExclusive(&signalTarget.lock);
    signalTarget.post = nullptr;
    signalTarget.context = nullptr;
    ReleaseSRWLockExclusive(&signalTarget.lock);
    if (signalTarget.finished)
        SetEvent(signalTarget.finished);
}

} // namespace pinlamp::win32view
