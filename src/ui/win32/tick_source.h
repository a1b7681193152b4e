#pragma once

// Before <windows.h>, which defines the names of its constants as macros.
#include "win32api/platform.h"

#include <windows.h>

namespace pinlamp::win32view {

// The window's 10 ms tick. Windows rounds SetTimer to its 15.6 ms system
// tick (about 64 ticks a second), so the tick comes from a periodic
// waitable timer, high resolution where the system has it, which the
// window's own message loop waits on beside its messages: one wake-up per
// tick, on the GUI thread, with nothing posted.
//
// Loops that are not the window's own (a message box's, a menu's, a window
// being moved, the boxes of start-up before the loop runs) do not wait on
// it. The window arms a plain SetTimer as a stand-in when one begins; its
// WM_TIMER ticks only when the own loop has not ticked since the stand-in's
// previous one (or since it was armed), and the own loop's next tick
// disarms it.
class TickSource {
public:
    enum class Kind { None, HighResolution, RaisedPeriod };

    TickSource() = default;
    ~TickSource();
    TickSource(const TickSource &) = delete;
    TickSource &operator=(const TickSource &) = delete;

    // Starts the timer and arms the stand-in as `timerId` on `window`.
    // False when there is no waitable timer: the stand-in then ticks alone.
    // Without `highResolution` it takes the way of the systems that lack
    // high-resolution timers (before Windows 10 1803) even where they exist.
    bool start(HWND window, UINT_PTR timerId, int intervalMs, bool highResolution = true);
    void stop();

    // What the own loop waits on; null when there is none.
    HANDLE handle() const { return m_timer; }
    // The own loop's wait returned the timer.
    void ownTick();
    // A loop other than the window's own begins.
    void armStandIn();
    // The stand-in's WM_TIMER came: whether it ticks.
    bool standInTicks();

    Kind kind() const { return m_kind; }
    static const char *describe(Kind kind);

private:

    HWND m_window = nullptr;
    UINT_PTR m_standInId = 0;
    UINT m_intervalMs = 0;
    bool m_standInArmed = false;
    HANDLE m_timer = nullptr;
    unsigned long m_ownTicks = 0;
    unsigned long m_ownTicksSeen = 0; // by the stand-in
    Kind m_kind = Kind::None;
    bool m_periodRaised = false;
};

} // namespace pinlamp::win32view
