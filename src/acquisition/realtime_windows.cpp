/*
 * Raises the calling thread to time-critical priority and shortens the system timer's period for
 * as long as the returned mode object lives. Entering records what has to be undone and the
 * object's destructor undoes it, so it has to be destroyed on the thread that entered. The Windows
 * calls go through an interface, so a caller can pass its own. A refused priority ends the
 * attempt, while a refused timer period only leaves a shortfall in the result.
 */
#include "acquisition/realtime.h"

#include <windows.h>
#include <timeapi.h>

namespace pinlamp::acquisition {

namespace {

// The system timer's period asked for while the mode lasts: the thread's
// sleeps then end within a millisecond rather than a tick of 15.6 ms.
constexpr unsigned kTimerPeriod = 1;

class SystemCalls final : public WindowsRealtimeCalls {
public:
    int threadPriority() override { return GetThreadPriority(GetCurrentThread()); }
    unsigned long setThreadPriority(int priority) override
    {
        return SetThreadPriority(GetCurrentThread(), priority) ? 0 : GetLastError();
    }
    unsigned beginTimerPeriod(unsigned millis) override { return timeBeginPeriod(millis); }
    void endTimerPeriod(unsigned millis) override { timeEndPeriod(millis); }
    std::string words(unsigned long code) override
    {
        wchar_t text[512];
        // Inserts such as %1 stay as they are, since no arguments are passed to fill them.
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, 512, nullptr);
        // Its words end with a full stop and a line break.
        while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                              text[length - 1] == L'.' || text[length - 1] == L' '))
            --length;
        // Nothing was found, or nothing was left after trimming; converting zero characters would
        // fail.
        if (length == 0)
            return {};
        const int size = static_cast<int>(length);
        // The first call only measures. As the length is given, no terminating zero is counted or
        // written.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, size, utf8.data(), bytes, nullptr, nullptr);
        return utf8;
    }
};

class WindowsRealtime final : public RealtimeMode {
public:
    WindowsRealtime(WindowsRealtimeCalls &calls, Realtime result, int priority = 0,
                    bool periodBegun = false)
        : RealtimeMode(std::move(result)), m_calls(calls), m_priority(priority),
          m_periodBegun(periodBegun)
    {
    }
    ~WindowsRealtime() override
    {
        if (!entered())
            return;
        // Each successful timeBeginPeriod needs one timeEndPeriod with the same value, so a
        // refused period is not ended.
        if (m_periodBegun)
            m_calls.endTimerPeriod(kTimerPeriod);
        m_calls.setThreadPriority(m_priority);
    }

private:
    WindowsRealtimeCalls &m_calls;
    int m_priority;
    bool m_periodBegun;
};

std::string errorText(WindowsRealtimeCalls &calls, unsigned long code)
{
    const std::string words = calls.words(code);
    // Code 5 gives "error 5: Access is denied" on an English system, or just "error 5" when there
    // are no words.
    return "error " + std::to_string(code) + (words.empty() ? "" : ": " + words);
}

} // namespace

WindowsRealtimeCalls &windowsRealtimeCalls()
{
    static SystemCalls calls;
    return calls;
}

std::unique_ptr<RealtimeMode> enterRealtimeThrough(WindowsRealtimeCalls &calls)
{
    int priority = calls.threadPriority();
    // The failure value is no priority that could be set again on leaving, so normal priority
    // takes its place.
    if (priority == THREAD_PRIORITY_ERROR_RETURN)
        priority = THREAD_PRIORITY_NORMAL;
    if (const unsigned long error = calls.setThreadPriority(THREAD_PRIORITY_TIME_CRITICAL))
        return std::make_unique<WindowsRealtime>(
            calls, Realtime{false,
                            "Windows refused the thread a time-critical priority (" +
                                errorText(calls, error) + ")",
                            {}});
    const unsigned period = calls.beginTimerPeriod(kTimerPeriod);
    Realtime result{true, {}, {}};
    if (period != TIMERR_NOERROR)
        result.shortfall = "the system timer keeps its period (timeBeginPeriod(1) gave " +
                           std::to_string(period) + "), so a sleep may last up to 15.6 ms";
    return std::make_unique<WindowsRealtime>(calls, std::move(result), priority,
                                             period == TIMERR_NOERROR);
}

std::unique_ptr<RealtimeMode> enterRealtime() { return enterRealtimeThrough(windowsRealtimeCalls()); }

// Windows does not throttle a time-critical thread.
Throttling realtimeThrottling() { return {}; }

} // namespace pinlamp::acquisition
