#include "ui/win32/tick_source.h"

#include <timeapi.h>

namespace pinlamp::win32view {

namespace {
// Older headers lack it; the flag exists from Windows 10 1803 on.
constexpr DWORD kHighResolutionTimer = 0x00000002;
} // namespace

TickSource::~TickSource() { stop(); }

const char *TickSource::describe(Kind kind)
{
    switch (kind) {
    case Kind::HighResolution: return "high-resolution waitable timer";
    case Kind::RaisedPeriod: return "waitable timer with a 1 ms system timer period";
    case Kind::None: break;
    }
    return "none";
}

bool TickSource::start(HWND window, UINT message, int intervalMs)
{
    stop();
    m_timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    m_kind = Kind::HighResolution;
    if (!m_timer) {
        // Before high-resolution timers, a waitable timer follows the
        // system's timer period: raise it while the window lives.
        m_timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        m_periodRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
        m_kind = Kind::RaisedPeriod;
    }
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = -10000LL * intervalMs; // relative, in 100 ns units
    if (!m_timer || !m_stop ||
        !SetWaitableTimer(m_timer, &due, intervalMs, nullptr, nullptr, FALSE)) {
        stop();
        return false;
    }
    m_pending.store(false);
    m_thread = std::thread([this, window, message] { run(window, message); });
    return true;
}

void TickSource::run(HWND window, UINT message)
{
    const HANDLE handles[] = {m_stop, m_timer};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        // A full queue drops the message: let the next tick try again.
        if (!m_pending.exchange(true, std::memory_order_acq_rel) &&
            !PostMessageW(window, message, 0, 0))
            m_pending.store(false, std::memory_order_release);
    }
}

void TickSource::stop()
{
    if (m_thread.joinable()) {
        SetEvent(m_stop);
        m_thread.join();
    }
    if (m_timer) {
        CancelWaitableTimer(m_timer);
        CloseHandle(m_timer);
        m_timer = nullptr;
    }
    if (m_stop) {
        CloseHandle(m_stop);
        m_stop = nullptr;
    }
    if (m_periodRaised) {
        timeEndPeriod(1);
        m_periodRaised = false;
    }
    m_kind = Kind::None;
}

} // namespace pinlamp::win32view
