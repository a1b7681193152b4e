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

bool TickSource::start(HWND window, UINT_PTR timerId, int intervalMs, bool highResolution)
{
    // A repeated start would otherwise lose the earlier handle and raised period.
    stop();
    m_window = window;
    m_standInId = timerId;
    m_intervalMs = static_cast<UINT>(intervalMs);
    // Armed before the waitable timer is tried, so ticks can still come when that fails below.
    armStandIn();

    m_timer = highResolution ? CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer,
                                                      TIMER_ALL_ACCESS)
                             : nullptr;
    m_kind = Kind::HighResolution;
    if (!m_timer) {
        // Before high-resolution timers, a waitable timer follows the
        // system's timer period: raise it while the window lives.
        m_timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        m_periodRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
        m_kind = Kind::RaisedPeriod;
    }
    LARGE_INTEGER due;
    // 10 ms gives -100000: the first tick comes one interval from now, not at once.
    due.QuadPart = -10000LL * intervalMs; // relative, in 100 ns units
    if (!m_timer || !SetWaitableTimer(m_timer, &due, intervalMs, nullptr, nullptr, FALSE)) {
        if (m_timer)
            CloseHandle(m_timer);
        m_timer = nullptr;
        m_kind = Kind::None;
        return false;
    }
    return true;
}

void TickSource::ownTick()
{
    ++m_ownTicks;
    if (m_standInArmed && m_timer) {
        KillTimer(m_window, m_standInId);
        m_standInArmed = false;
    }
}

void TickSource::armStandIn()
{
    if (m_standInArmed || !m_window)
        return;
    m_ownTicksSeen = m_ownTicks;
    m_standInArmed = SetTimer(m_window, m_standInId, m_intervalMs, nullptr) != 0;
}

bool TickSource::standInTicks()
{
    const bool ownLoopIdle = m_ownTicks == m_ownTicksSeen;
    m_ownTicksSeen = m_ownTicks;
    return !m_timer || ownLoopIdle;
}

void TickSource::stop()
{
    // Needs m_window, so it comes before the handle is cleared.
    if (m_standInArmed) {
        KillTimer(m_window, m_standInId);
        m_standInArmed = false;
    }
    m_window = nullptr;
    if (m_timer) {
        CancelWaitableTimer(m_timer);
        CloseHandle(m_timer);
        m_timer = nullptr;
    }
    if (m_periodRaised) {
        timeEndPeriod(1);
        m_periodRaised = false;
    }
    m_kind = Kind::None;
}

} // namespace pinlamp::win32view
