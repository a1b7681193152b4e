#pragma once

// Before <windows.h>, which defines the names of its constants as macros.
#include "platform/platform.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace pinlamp::win32view {

// The window's 10 ms tick. Windows rounds SetTimer to its 15.6 ms system
// tick (about 64 ticks a second), so a periodic waitable timer, high
// resolution where the system has it, keeps an exact schedule on a small
// thread, which posts one message per tick to the window: the tick itself
// runs on the GUI thread, in whichever message loop is running then (a
// message box's or a menu's too). A tick that the window has not taken
// yet is not posted again, so a busy window is never flooded.
class TickSource {
public:
    enum class Kind { None, HighResolution, RaisedPeriod };

    TickSource() = default;
    ~TickSource();
    TickSource(const TickSource &) = delete;
    TickSource &operator=(const TickSource &) = delete;

    // Starts posting `message` to `window` every `intervalMs`.
    bool start(HWND window, UINT message, int intervalMs);
    void stop();
    // Called by the window when it takes the tick's message.
    void taken() { m_pending.store(false, std::memory_order_release); }
    Kind kind() const { return m_kind; }
    static const char *describe(Kind kind);

private:
    void run(HWND window, UINT message);

    HANDLE m_timer = nullptr;
    HANDLE m_stop = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_pending{false};
    Kind m_kind = Kind::None;
    bool m_periodRaised = false;
};

} // namespace pinlamp::win32view
