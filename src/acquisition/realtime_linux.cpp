/*
 * Asks Linux to run the calling thread under SCHED_FIFO with the program's memory locked, and
 * explains in one line what was refused or fell short. Entry reads the kernel's throttling, then
 * the thread's present scheduling, then switches and last locks memory; the returned object
 * carries what its destructor needs to undo this. A failure before or at the switch gives a
 * refusal, while a failed lock leaves the mode entered with a shortfall. The kernel and the user
 * database are reached through LinuxRealtimeCalls, so the decisions can be run against a
 * substitute.
 */
#include "acquisition/realtime.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace pinlamp::acquisition {

namespace {

constexpr const char *kRuntimeFile = "/proc/sys/kernel/sched_rt_runtime_us";
constexpr const char *kPeriodFile = "/proc/sys/kernel/sched_rt_period_us";
constexpr const char *kStatusFile = "/proc/self/status";
// Their bits in the capability sets that /proc/self/status shows.
constexpr int kCapIpcLock = 14;
constexpr int kCapSysNice = 23;

class SystemCalls final : public LinuxRealtimeCalls {
public:
    int scheduling(int &policy, int &priority) override
    {
        // The 0 passed to the sched_ calls here and below means the calling thread, so the result
        // depends on which thread calls.
        sched_param param{};
        policy = sched_getscheduler(0);
        if (policy < 0 || sched_getparam(0, &param) != 0)
            return errno;
        priority = param.sched_priority;
        return 0;
    }
    int schedule(int policy, int priority) override
    {
        sched_param param{};
        param.sched_priority = priority;
        return sched_setscheduler(0, policy, &param) == 0 ? 0 : errno;
    }
    int lockMemory(int flags) override { return mlockall(flags) == 0 ? 0 : errno; }
    void unlockMemory() override { munlockall(); }
    std::uint64_t realtimePriorityLimit() override { return softLimit(RLIMIT_RTPRIO); }
    std::uint64_t lockedMemoryLimit() override { return softLimit(RLIMIT_MEMLOCK); }
    std::optional<std::string> readFile(const std::string &path) override
    {
        std::ifstream in(path);
        if (!in)
            return std::nullopt;
        // Read to the end of the stream rather than by size, since files under /proc report a size
        // of 0. An empty file gives "", which number() turns away.
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string programPath() override
    {
        char path[PATH_MAX];
        // readlink writes no terminating zero, so the string is built from the length it returns.
        // On failure the path is empty and setcapCommand() puts PROGRAM in its place.
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
        return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
    }
    std::string userName() override
    {
        passwd entry{};
        passwd *found = nullptr;
        std::vector<char> buffer(16384);
        // A user without an entry is no error to getpwuid_r: it returns 0 and leaves `found` null.
        // The name lies in `buffer`, so it is copied into the returned string before the buffer
        // goes.
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return {};
        return found->pw_name;
    }

private:
    // No limit and a limit that cannot be read both come out as UINT64_MAX, so callers have one
    // value to test.
    static std::uint64_t softLimit(int resource)
    {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return UINT64_MAX;
        return limit.rlim_cur;
    }
};

// The number must start the text and be followed by its end or a newline: "950000\n" gives 950000
// and "-1\n" gives -1, while "" and "12 34" give nothing.
std::optional<std::int64_t> number(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    const char *begin = text->data();
    const char *end = begin + text->size();
    std::int64_t value = 0;
    const auto [next, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || next == begin || (next != end && *next != '\n'))
        return std::nullopt;
    return value;
}

// Whether the program holds a capability now: its bit in CapEff.
bool holds(LinuxRealtimeCalls &calls, int capability)
{
    const std::optional<std::string> status = calls.readFile(kStatusFile);
    // The newline in the search text ties the match to the start of a line; the 8 added below is
    // the length of that text.
    const std::size_t at = status ? status->find("\nCapEff:") : std::string::npos;
    if (at == std::string::npos)
        return false;
    const std::size_t digits = status->find_first_not_of(" \t", at + 8);
    std::uint64_t set = 0;
    if (digits == std::string::npos ||
        std::from_chars(status->data() + digits, status->data() + status->size(), set, 16).ec !=
            std::errc())
        return false;
    // The set is written in hexadecimal: 0000000000800000 has bit 23 set, so asking for capability
    // 23 gives 1 and for 14 gives 0.
    return (set >> capability) & 1;
}

std::string errnoText(int error)
{
    return "errno " + std::to_string(error) + ": " + std::strerror(error);
}

// The two ways to allow it without sudo: capabilities on the program's
// file, or a line of the user's own in limits.conf.
std::string setcapCommand(LinuxRealtimeCalls &calls)
{
    const std::string path = calls.programPath();
    return "'sudo setcap cap_sys_nice,cap_ipc_lock+ep " + (path.empty() ? "PROGRAM" : path) + "'";
}

// The "-" in the line sets the soft and the hard limit together. For item "rtprio" and value "20"
// an unknown user gets 'USER - rtprio 20'.
std::string limitsLine(LinuxRealtimeCalls &calls, const std::string &item, const std::string &value)
{
    const std::string user = calls.userName();
    return "a line '" + (user.empty() ? "USER" : user) + " - " + item + " " + value +
           "' in /etc/security/limits.conf (then log in again)";
}

// A thread that spins needs more than half of the time: with less, the
// breaks that keep it from being stopped would be longer than its slices.
std::optional<std::string> throttlingRefusal(const Throttling &throttling)
{
    const std::int64_t runtime = throttling.runtimeMicros;
    const std::int64_t period = throttling.periodMicros;
    // A negative runtime means no throttling. Exactly half still passes: 500000 us of 1000000 is
    // let through, 499999 is refused.
    if (runtime < 0 || period <= 0 || 2 * runtime >= period)
        return std::nullopt;
    const std::string given =
        runtime == 0 ? "no time (kernel.sched_rt_runtime_us is 0)"
                     : "only " + std::to_string(runtime) + " us of each " + std::to_string(period) +
                           " us (kernel.sched_rt_runtime_us, sched_rt_period_us), too little for "
                           "a thread that spins";
    // Dividing first keeps the product below the period, so it cannot overflow: 1000000 / 20 * 19
    // is 950000.
    return "the kernel gives real-time threads " + given + "; 'sudo sysctl kernel.sched_rt_runtime_us=" +
           std::to_string(period / 20 * 19) + "' gives them 95% of the time, as it does by default";
}

std::string schedulingRefusal(LinuxRealtimeCalls &calls, int error, std::uint64_t priorityLimit)
{
    if (error != EPERM)
        return "the kernel refused real-time scheduling (" + errnoText(error) + ")";
    // The caller has already retried at a limit below kRealtimePriority, so EPERM with a limit
    // above 0 does not come from asking too high. The capability is looked up only when the limit
    // is 0.
    if (priorityLimit > 0 || holds(calls, kCapSysNice))
        // Kernels with real-time group scheduling give each control group a
        // runtime of its own, none to a new group.
        return "the kernel refused real-time scheduling although the program may ask for it (" +
               errnoText(error) +
               "): the control group it runs in is given no real-time runtime (its "
               "cpu.rt_runtime_us is 0); give that group some, or run it from one that has";
    return "this user may not run a thread in real time (" + errnoText(error) +
           "): the real-time priority limit (RLIMIT_RTPRIO) is 0 and the program lacks "
           "CAP_SYS_NICE; allow it with " +
           setcapCommand(calls) + ", or with " + limitsLine(calls, "rtprio", std::to_string(kRealtimePriority)) +
           ", or run it with sudo";
}

// Rounds down: 65536 bytes read as "64 KiB", and fewer than 1024 as "0 KiB".
std::string kibibytes(std::uint64_t bytes)
{
    return bytes == UINT64_MAX ? "unlimited" : std::to_string(bytes / 1024) + " KiB";
}

std::string lockShortfall(LinuxRealtimeCalls &calls, int error, std::uint64_t limit)
{
    return "its memory is not locked (" + errnoText(error) + "; this user may lock " +
           kibibytes(limit) + ", RLIMIT_MEMLOCK), so a page it touches may still wait for the "
           "disk; allow it with " +
           setcapCommand(calls) + " or " + limitsLine(calls, "memlock", "unlimited");
}

// Stands for a refusal as well as for the mode entered. It keeps a reference to `calls`, which
// must outlive it.
class LinuxRealtime final : public RealtimeMode {
public:
    LinuxRealtime(LinuxRealtimeCalls &calls, Realtime result, int policy = 0, int priority = 0,
                  bool locked = false)
        : RealtimeMode(std::move(result)), m_calls(calls), m_policy(policy), m_priority(priority),
          m_locked(locked)
    {
    }
    ~LinuxRealtime() override
    {
        // After a refusal the policy and priority are only the constructor's defaults, so they
        // must not be applied.
        if (!entered())
            return;
        // Unlocks only what this object's own entry locked; after a failed lock there is nothing
        // to undo.
        if (m_locked)
            m_calls.unlockMemory();
        m_calls.schedule(m_policy, m_priority);
    }

private:
    LinuxRealtimeCalls &m_calls;
    int m_policy;
    int m_priority;
    bool m_locked;
};

} // namespace

LinuxRealtimeCalls &linuxRealtimeCalls()
{
    static SystemCalls calls;
    return calls;
}

Throttling realtimeThrottlingThrough(LinuxRealtimeCalls &calls)
{
    const auto runtime = number(calls.readFile(kRuntimeFile));
    const auto period = number(calls.readFile(kPeriodFile));
    // Both values are taken or neither, so a runtime that was read is never paired with an assumed
    // period. A runtime of -1 passes through as unthrottled.
    if (!runtime || !period || *period <= 0)
        return {950000, 1000000};
    return {*runtime, *period};
}

Throttling realtimeThrottling() { return realtimeThrottlingThrough(linuxRealtimeCalls()); }

std::unique_ptr<RealtimeMode> enterRealtimeThrough(LinuxRealtimeCalls &calls)
{
    const auto refused = [&calls](std::string why) {
        return std::make_unique<LinuxRealtime>(calls, Realtime{false, std::move(why), {}});
    };
    // Checked before anything is changed, so this refusal leaves nothing to undo.
    if (auto why = throttlingRefusal(realtimeThrottlingThrough(calls)))
        return refused(std::move(*why));
    // Read before the switch: afterwards the thread's earlier policy and priority could no longer
    // be learned.
    int policy = 0, priority = 0;
    if (const int error = calls.scheduling(policy, priority))
        return refused("the thread's scheduling cannot be read (" + errnoText(error) + ")");

    // Threads that it starts are real-time as it is; processes are not.
    constexpr int kPolicy = SCHED_FIFO | SCHED_RESET_ON_FORK;
    int error = calls.schedule(kPolicy, kRealtimePriority);
    const std::uint64_t priorityLimit = calls.realtimePriorityLimit();
    // A user's limit may allow real time at a lower priority: with a limit of 10, asking for 20
    // fails and 10 is tried. The test keeps the cast within 1 to 19, and the second result
    // replaces the first error.
    if (error == EPERM && priorityLimit > 0 && priorityLimit < kRealtimePriority)
        error = calls.schedule(kPolicy, static_cast<int>(priorityLimit));
    if (error)
        return refused(schedulingRefusal(calls, error, priorityLimit));

    // Memory mapped later is locked too only where no limit can make that
    // mapping fail.
    const std::uint64_t lockLimit = calls.lockedMemoryLimit();
    // CAP_IPC_LOCK lifts the limit on locked memory, so it counts here like having no limit.
    const bool lockFuture = lockLimit == UINT64_MAX || holds(calls, kCapIpcLock);
    const int lockError = calls.lockMemory(MCL_CURRENT | (lockFuture ? MCL_FUTURE : 0));
    // A failed lock does not undo the scheduling: the mode counts as entered, and the lock's error
    // and limit go into the shortfall.
    Realtime result{true, {}, lockError ? lockShortfall(calls, lockError, lockLimit) : std::string()};
    return std::make_unique<LinuxRealtime>(calls, std::move(result), policy, priority, lockError == 0);
}

std::unique_ptr<RealtimeMode> enterRealtime() { return enterRealtimeThrough(linuxRealtimeCalls()); }

} // namespace pinlamp::acquisition
