#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// The thread that samples or sends may ask the system to run it before any
// ordinary work (its real-time mode), so that a busy machine does not take
// it off the CPU for milliseconds between two reads. A thread that spins in
// that mode gives the CPU back for a moment now and then, before the
// kernel's throttling of real-time threads stops it for much longer.
namespace pinlamp::acquisition {

// What asking for the mode gave.
struct Realtime {
    bool entered = false;
    // Why not, in the system's words, and what would allow it: one line.
    std::string refusal;
    // Entered, and what fell short of it (the memory not locked), in one
    // line that reads after "but"; "" when nothing did.
    std::string shortfall;
};

// The calling thread in the real-time mode while this lives, where the
// system grants it. Made and destroyed on that thread: leaving puts back
// what entering changed (the thread's scheduling, the locked memory, the
// timer period).
class RealtimeMode {
public:
    virtual ~RealtimeMode() = default;
    RealtimeMode(const RealtimeMode &) = delete;
    RealtimeMode &operator=(const RealtimeMode &) = delete;

    const Realtime &result() const { return m_result; }
    bool entered() const { return m_result.entered; }

protected:
    explicit RealtimeMode(Realtime result) : m_result(std::move(result)) {}

private:
    Realtime m_result;
};

// Asks for it on the calling thread: SCHED_FIFO at a modest priority with
// the program's memory locked on Linux, a time-critical thread with a 1 ms
// timer period on Windows; refused elsewhere.
std::unique_ptr<RealtimeMode> enterRealtime();

// The priority asked for on Linux: above every ordinary thread, below the
// kernel's threaded interrupt handlers (50), which the port's own may be.
inline constexpr int kRealtimePriority = 20;

// How the kernel throttles real-time threads: together they may run
// `runtimeMicros` of every `periodMicros` on a CPU, and are stopped for the
// rest of the period once they have.
struct Throttling {
    std::int64_t runtimeMicros = -1; // -1: they are not throttled
    std::int64_t periodMicros = 1000000;
};

// This system's: Linux's sched_rt_runtime_us and sched_rt_period_us (the
// kernel's default of 950 ms of each second where they cannot be read);
// none elsewhere.
Throttling realtimeThrottling();

// When a real-time thread that spins gives the CPU back, so that throttling
// never stops it: a break of breakMicros() after each sliceMicros() of
// spinning, so that no span of a period holds more spinning than the
// runtime less a margin. Under the kernel's default (950 ms of each
// second) that is a sleep of 60 us after each 988 us; the breaks stay that
// short, below the least resolution of a record (100 us), wherever the
// kernel keeps no more than a tenth of the time for ordinary threads.
// Pure: it is told the time.
class SpinBudget {
public:
    explicit SpinBudget(const Throttling &throttling);

    // Whether to give the CPU back at `nowMicros` (the caller's clock),
    // until resumeAt(). Asked between samples; asked again after the break,
    // a break that ended early is still due. Never where nothing throttles.
    bool due(std::int64_t nowMicros);
    std::int64_t resumeAt() const { return m_resumeAt; }

    // A sleep of the caller's own (a paced sample's wait) from `fromMicros`
    // to `toMicros`: one at least as long as a break is one.
    void slept(std::int64_t fromMicros, std::int64_t toMicros);

    std::int64_t sliceMicros() const { return m_slice; } // 0: no breaks
    std::int64_t breakMicros() const { return m_break; }

private:
    std::int64_t m_slice = 0;
    std::int64_t m_break = 0;
    std::optional<std::int64_t> m_sliceFrom; // when the spinning since the last break began
    std::int64_t m_resumeAt = INT64_MIN;
};

#if defined(__linux__)

// The Linux calls the mode is made of, as a seam for tests. Those that can
// fail give 0 or an errno.
class LinuxRealtimeCalls {
public:
    virtual ~LinuxRealtimeCalls() = default;
    // The calling thread's policy and priority (sched_getscheduler, sched_getparam).
    virtual int scheduling(int &policy, int &priority) = 0;
    // sched_setscheduler of the calling thread.
    virtual int schedule(int policy, int priority) = 0;
    virtual int lockMemory(int flags) = 0; // mlockall: MCL_CURRENT, MCL_FUTURE
    virtual void unlockMemory() = 0;
    // The soft limits of the real-time priority and of locked memory
    // (bytes); UINT64_MAX for none.
    virtual std::uint64_t realtimePriorityLimit() = 0;
    virtual std::uint64_t lockedMemoryLimit() = 0;
    // A file's text (those under /proc); nothing where it cannot be read.
    virtual std::optional<std::string> readFile(const std::string &path) = 0;
    // The program's file and the user's name, for the commands that allow it.
    virtual std::string programPath() = 0;
    virtual std::string userName() = 0;
};

LinuxRealtimeCalls &linuxRealtimeCalls();
std::unique_ptr<RealtimeMode> enterRealtimeThrough(LinuxRealtimeCalls &calls);
Throttling realtimeThrottlingThrough(LinuxRealtimeCalls &calls);

#elif defined(_WIN32)

// The Windows calls the mode is made of, as a seam for tests.
class WindowsRealtimeCalls {
public:
    virtual ~WindowsRealtimeCalls() = default;
    virtual int threadPriority() = 0; // GetThreadPriority of the calling thread
    // SetThreadPriority of the calling thread: 0, or GetLastError's code.
    virtual unsigned long setThreadPriority(int priority) = 0;
    // timeBeginPeriod and timeEndPeriod: 0 (TIMERR_NOERROR) or their code.
    virtual unsigned beginTimerPeriod(unsigned millis) = 0;
    virtual void endTimerPeriod(unsigned millis) = 0;
    // The system's words for a last-error code.
    virtual std::string words(unsigned long code) = 0;
};

WindowsRealtimeCalls &windowsRealtimeCalls();
std::unique_ptr<RealtimeMode> enterRealtimeThrough(WindowsRealtimeCalls &calls);

#endif

} // namespace pinlamp::acquisition
