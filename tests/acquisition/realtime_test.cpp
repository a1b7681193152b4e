// The real-time mode: what each system's calls are asked and what is said
// when they refuse, through fakes of the calls; and the breaks that keep a
// spinning real-time thread within the kernel's throttling, on a fake time.
#include "acquisition/realtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#if defined(__linux__)
#include <cerrno>
#include <sched.h>
#include <sys/mman.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

using namespace pinlamp::acquisition;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// --- The breaks of a spinning thread.

// A thread that spins, taking a sample every `sampleMicros`, and sleeps
// whenever its budget says, waking `lateMicros` after the break's end.
struct SpinRun {
    // Kept in time order and without overlaps by spin(), which the binary searches below depend
    // on.
    std::vector<std::pair<std::int64_t, std::int64_t>> spins; // [from, to), in order
    // Starts at the largest value so that the first break replaces it; a run without breaks leaves
    // it there.
    std::int64_t shortestBreak = INT64_MAX;
    std::int64_t longestBreak = 0;
    std::int64_t breaks = 0;

    // The most spun within any span of `period`: the largest is one that
    // starts where a spin starts or ends where one ends.
    std::int64_t mostSpunWithin(std::int64_t period) const
    {
        // Running totals, one entry more than there are spins: before[j] - before[i] is the time
        // spun in spins i to j - 1.
        std::vector<std::int64_t> before{0}; // spun before each spin
        for (const auto &[start, end] : spins)
            before.push_back(before.back() + end - start);
        // Adds up the spins that touch [from, to) and cuts off what sticks out at either side.
        // With spins [0, 988) and [1048, 2036), the span [500, 1500) gives 1976 - 500 - 536 = 940.
        const auto spunWithin = [&](std::int64_t from, std::int64_t to) {
            // The first spin that ends after `from`; one that ends exactly there adds nothing.
            const auto first = std::upper_bound(spins.begin(), spins.end(), from,
                                                [](std::int64_t t, const auto &s) { return t < s.second; });
            // One past the last spin that starts before `to`.
            const auto last = std::lower_bound(spins.begin(), spins.end(), to,
                                               [](const auto &s, std::int64_t t) { return s.first < t; });
            // The span lies wholly within a break or outside the run. Past this test at least one
            // spin is in range, so first and last - 1 can be dereferenced.
            if (first >= last)
                return std::int64_t{0};
            const auto i = first - spins.begin(), j = last - spins.begin();
            return before[j] - before[i] - std::max<std::int64_t>(0, from - first->first) -
                   std::max<std::int64_t>(0, (last - 1)->second - to);
        };
        std::int64_t most = 0;
        // Sliding a span changes its total at a steady rate until an edge meets the edge of a
        // spin, so trying these positions is enough. A span may reach beyond the run, where
        // nothing was spun.
        for (const auto &[start, end] : spins) {
            most = std::max(most, spunWithin(start, start + period));
            most = std::max(most, spunWithin(end - period, end));
        }
        return most;
    }
};

// Plays the thread on a counted clock, without real sleeping. While the budget is not due, time
// moves on by one sample; once it is, the spin is recorded and time jumps to the end of the break
// plus the lateness. The last break may carry the clock past `forMicros`.
SpinRun spin(const Throttling &throttling, std::int64_t sampleMicros, std::int64_t lateMicros,
             std::int64_t forMicros)
{
    SpinBudget budget(throttling);
    SpinRun run;
    std::int64_t now = 0;
    std::int64_t spinFrom = 0;
    while (now < forMicros) {
        if (!budget.due(now)) {
            now += sampleMicros;
            continue;
        }
        // A slice can overrun, since due is asked only once a sample: with 17 us samples a slice
        // of 988 us is first seen to be over at 1003.
        run.spins.emplace_back(spinFrom, now);
        const std::int64_t from = now;
        // resumeAt is read after due has returned true, when it holds the end of the break now
        // starting.
        now = budget.resumeAt() + lateMicros;
        run.shortestBreak = std::min(run.shortestBreak, now - from);
        run.longestBreak = std::max(run.longestBreak, now - from);
        ++run.breaks;
        spinFrom = now;
    }
    // The spin still open when time runs out counts too. It is empty if the loop ended on a break,
    // which adds nothing to the totals.
    run.spins.emplace_back(spinFrom, now);
    return run;
}

// One throttling with the slice and the break that the budget must derive from it.
struct BudgetCase {
    const char *name;
    Throttling throttling;
    std::int64_t slice; // 0: no breaks at all
    std::int64_t pause;
    bool shortBreaks; // each break, woken up to 30 us late, shorter than 100 us
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // bytes.
    friend void PrintTo(const BudgetCase &c, std::ostream *os) { *os << c.name; }
};

class Budget : public ::testing::TestWithParam<BudgetCase> {};

// Under the kernel's accounting, whatever span of a period it looks at, a
// thread that sleeps when its budget says has spun less than the runtime,
// however its samples fall and however late its breaks end.
TEST_P(Budget, NoSpanOfAPeriodHoldsMoreSpinningThanTheRuntime)
{
    const BudgetCase &c = GetParam();
    // Only asked for its slice and break; each run below makes a budget of its own, so no state
    // carries over.
    const SpinBudget budget(c.throttling);
    EXPECT_EQ(budget.sliceMicros(), c.slice);
    EXPECT_EQ(budget.breakMicros(), c.pause);
    const std::int64_t period = c.throttling.periodMicros;
    // Neither 3 nor 17 divides the default's slice of 988, so those runs end their slices late,
    // while samples of 1 us hit the end exactly.
    for (const std::int64_t sample : {1, 3, 17}) {
        for (const std::int64_t late : {0, 30}) {
            // Two and a half periods, so that spans of a full period fit at many places, across
            // several breaks.
            const SpinRun run = spin(c.throttling, sample, late, 5 * period / 2);
            // Without breaks the thread spins throughout and shortestBreak keeps its starting
            // value, so the checks below would not apply.
            if (c.slice == 0) {
                EXPECT_EQ(run.breaks, 0) << sample << " us a sample";
                continue;
            }
            EXPECT_LE(run.mostSpunWithin(period), c.throttling.runtimeMicros)
                << sample << " us a sample, " << late << " us late";
            // A break is measured from the sample that found it due, so a slice that overran must
            // not shorten it.
            EXPECT_GE(run.shortestBreak, c.pause);
            if (c.shortBreaks) {
                // The 60 us breaks of these cases, woken 30 us late, last 90.
                EXPECT_LT(run.longestBreak, 100) << sample << " us a sample, " << late << " us late";
            }
        }
    }
}

// Each throttling is runtime, then period, followed by the slice and the break expected. For the
// default, 988 us spun in every 1048 is 94.3 percent, below the 95 allowed. A runtime of -1 and
// one equal to the period both expect a slice of 0, meaning no breaks.
INSTANTIATE_TEST_SUITE_P(
    Throttlings, Budget,
    ::testing::Values(
        // The kernel's default: a sleep of 60 us after each millisecond or so.
        BudgetCase{"KernelDefault", {950000, 1000000}, 988, 60, true},
        BudgetCase{"ATenthKept", {900000, 1000000}, 471, 60, true},
        BudgetCase{"ShortPeriod", {95000, 100000}, 864, 60, true},
        BudgetCase{"NextToNothingKept", {999000, 1000000}, 1000, 60, true},
        // Much kept for ordinary threads: longer breaks, fewer of them.
        BudgetCase{"TwoFifthsKept", {600000, 1000000}, 1000, 822, false},
        BudgetCase{"HalfKept", {500000, 1000000}, 1000, 1291, false},
        BudgetCase{"ATenthGiven", {100000, 1000000}, 25000, 1000000, false},
        BudgetCase{"NotThrottled", {-1, 1000000}, 0, 0, false},
        BudgetCase{"TheWholePeriodGiven", {1000000, 1000000}, 0, 0, false}),
    [](const auto &p) { return std::string(p.param.name); });

// Walks one budget through a single timeline, so each step depends on those before it and the
// order of the table matters. It pins down where a slice starts: at the first sample, at the
// planned end of a break, or at the end of a long enough sleep of the caller's own.
TEST(SpinBudget, ABreakCutShortIsStillDueAndTheCallersOwnSleepsCount)
{
    struct Step {
        const char *what;
        std::int64_t at;    // due(at); slept(from, at)
        std::int64_t from;  // -1: a call of due
        // Not looked at in the steps that report a sleep.
        bool due;
        std::int64_t resumeAt;
    };
    // The times in the table follow from these two numbers: 988 + 60 = 1048, then 1048 + 988 =
    // 2036, and so on. The sleep from 2500 to 2560 lasts exactly 60 and restarts the slice, which
    // ends at 2560 + 988 = 3548. After waking late at 3700 the slice still counts from 3608, so it
    // ends at 4596, and the 30 us sleep in between does not move it.
    SpinBudget budget({950000, 1000000}); // 60 us after each 988 us
    const Step steps[] = {
        {"the first sample starts the slice", 0, -1, false, INT64_MIN},
        {"a microsecond before its end", 987, -1, false, INT64_MIN},
        {"at its end", 988, -1, true, 1048},
        {"woken early", 1020, -1, true, 1048},
        {"woken on time", 1048, -1, false, 1048},
        {"the next slice ends a slice after the break", 2036, -1, true, 2096},
        {"after it", 2100, -1, false, 2096},
        {"a sleep of its own as long as a break", 2560, 2500, false, 2096},
        {"counts as one", 3547, -1, false, 2096},
        {"the slice runs from its end", 3548, -1, true, 3608},
        {"woken late", 3700, -1, false, 3608},
        {"a sleep shorter than a break", 4030, 4000, false, 3608},
        {"is no break", 4596, -1, true, 4656},
    };
    for (const Step &step : steps) {
        // Reporting a sleep returns nothing to compare; its effect shows in the due steps that
        // follow.
        if (step.from >= 0) {
            budget.slept(step.from, step.at);
        } else {
            EXPECT_EQ(budget.due(step.at), step.due) << step.what;
        }
        // Checked after both kinds of step: resumeAt keeps the end of the last break until the
        // next one falls due, and is INT64_MIN before the first. A reported sleep leaves it alone.
        EXPECT_EQ(budget.resumeAt(), step.resumeAt) << step.what;
    }
}

#if defined(__linux__)

// --- Linux.

class FakeLinux : public LinuxRealtimeCalls {
public:
    // The thread's scheduling as the fake kernel holds it: schedule() changes it, scheduling()
    // reports it, and the test compares it before and after the mode.
    int policy = SCHED_OTHER;
    int priority = 0;
    // The kernel lets a thread raise itself up to its limit, and any higher
    // with CAP_SYS_NICE; `refusal`, when set, is its answer to every raise.
    std::uint64_t priorityLimit = 0;
    // 8 MiB, which the message about unlocked memory gives as 8192 KiB.
    std::uint64_t memoryLimit = 8 << 20;
    int refusal = 0;
    // The errno that lockMemory answers with; 0 lets it succeed.
    int lockError = 0;
    // A thread without capabilities under the default throttling. A path that is not in the map
    // reads as a missing file.
    std::map<std::string, std::string> files{
        {"/proc/self/status", "Name:\tpinlamp-cli\nCapInh:\t0000000000000000\nCapEff:\t0000000000000000\n"},
        {"/proc/sys/kernel/sched_rt_runtime_us", "950000\n"},
        {"/proc/sys/kernel/sched_rt_period_us", "1000000\n"}};
    // Records the calls that change something, in order; queries and file reads leave no entry.
    std::vector<std::string> calls;
    // Must agree with the CapEff line in `files`: the code under test reads the text, the fake
    // kernel decides by this flag. capabilities() sets both.
    bool mayNice = false;

    // The effective set as /proc/self/status shows it, in hex.
    void capabilities(const char *effective)
    {
        files["/proc/self/status"] = std::string("Name:\tpinlamp-cli\nCapEff:\t") + effective + "\n";
        // CAP_SYS_NICE is bit 23 of the set, so "0000000000800000" grants it alone.
        mayNice = (std::stoull(effective, nullptr, 16) >> 23) & 1;
    }

    int scheduling(int &p, int &q) override
    {
        p = policy;
        q = priority;
        return 0;
    }
    int schedule(int p, int q) override
    {
        // Recorded before the answer is decided, so refused attempts appear in the expected calls
        // as well.
        calls.push_back("schedule " + name(p) + " " + std::to_string(q));
        // The reset-on-fork flag is combined with the policy and has to be masked off before
        // comparing. Going back to SCHED_OTHER is no raise and is not refused.
        const bool raise = (p & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
        if (raise && refusal)
            return refusal;
        // With a limit of 10 and no capability, priority 20 gets EPERM and priority 10 is granted.
        if (raise && !mayNice && static_cast<std::uint64_t>(q) > priorityLimit)
            return EPERM;
        // Stored with the reset-on-fork flag, so the final comparison also notices a flag left
        // behind.
        policy = p;
        priority = q;
        return 0;
    }
    int lockMemory(int flags) override
    {
        calls.push_back((flags & MCL_FUTURE) ? "lock current and future" : "lock current");
        return lockError;
    }
    void unlockMemory() override { calls.push_back("unlock"); }
    std::uint64_t realtimePriorityLimit() override { return priorityLimit; }
    std::uint64_t lockedMemoryLimit() override { return memoryLimit; }
    std::optional<std::string> readFile(const std::string &path) override
    {
        const auto found = files.find(path);
        return found == files.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // This path and the user name below appear word for word in the commands that the refusals
    // suggest.
    std::string programPath() override { return "/usr/local/bin/pinlamp-cli"; }
    std::string userName() override { return "ada"; }

private:
    static std::string name(int policy)
    {
        // Splits the flag from the policy, so the expected calls can be written as "fifo/reset on
        // fork 20".
        const std::string reset = (policy & SCHED_RESET_ON_FORK) ? "/reset on fork" : "";
        switch (policy & ~SCHED_RESET_ON_FORK) {
        case SCHED_OTHER: return "other" + reset;
        case SCHED_FIFO: return "fifo" + reset;
        default: return std::to_string(policy);
        }
    }
};

// One state of the system, the calls expected on entering and on leaving, and pieces of the text
// expected.
struct LinuxCase {
    const char *name;
    // Changes the fresh fake before the mode is entered.
    std::function<void(FakeLinux &)> arrange;
    bool entered;
    std::vector<std::string> enterCalls;
    std::vector<std::string> leaveCalls;
    // What the refusal says, or the shortfall when entered, in pieces; none: "".
    std::vector<std::string> said;
    friend void PrintTo(const LinuxCase &c, std::ostream *os) { *os << c.name; }
};

class LinuxMode : public ::testing::TestWithParam<LinuxCase> {};

// Enters the mode through the fake, checks the calls and the text, then lets the mode go and
// checks that policy and priority are what they were. Refused cases go through the same steps and
// must end unchanged too.
TEST_P(LinuxMode, EntersWhereAllowedPutsItBackAndSaysWhyNotAndTheFix)
{
    const LinuxCase &c = GetParam();
    FakeLinux fake;
    c.arrange(fake);
    // Taken after arrange, which may itself start the thread in a real-time policy.
    const int policy = fake.policy, priority = fake.priority;
    {
        // The inner block ends the mode's life: its destructor makes the leaving calls, which are
        // checked after the brace.
        const std::unique_ptr<RealtimeMode> mode = enterRealtimeThrough(fake);
        EXPECT_EQ(mode->entered(), c.entered);
        EXPECT_THAT(fake.calls, ElementsAreArray(c.enterCalls));
        const std::string &said = c.entered ? mode->result().shortfall : mode->result().refusal;
        // Pieces alone would not notice an unexpected message, so a case that lists none requires
        // an empty text.
        EXPECT_EQ(said.empty(), c.said.empty()) << said;
        // The message has to stay on a single line.
        EXPECT_EQ(said.find('\n'), std::string::npos) << said;
        for (const std::string &words : c.said)
            EXPECT_THAT(said, HasSubstr(words));
        if (c.entered) {
            EXPECT_TRUE(mode->result().refusal.empty());
        }
        // Drops the entering calls, so that only those of the destructor remain to be compared.
        fake.calls.clear();
    }
    EXPECT_THAT(fake.calls, ElementsAreArray(c.leaveCalls));
    EXPECT_EQ(fake.policy, policy);
    EXPECT_EQ(fake.priority, priority);
}

// Bits 0 to 40 set, CAP_SYS_NICE among them.
constexpr const char *kAllCapabilities = "000001ffffffffff";

INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxMode,
    ::testing::Values(
        LinuxCase{"Privileged",
                  [](FakeLinux &l) { l.capabilities(kAllCapabilities); },
                  true,
                  {"schedule fifo/reset on fork 20", "lock current and future"},
                  {"unlock", "schedule other 0"},
                  {}},
        LinuxCase{"NoPrivilege",
                  [](FakeLinux &) {},
                  false,
                  {"schedule fifo/reset on fork 20"},
                  {},
                  {"errno 1: Operation not permitted", "(RLIMIT_RTPRIO) is 0", "lacks CAP_SYS_NICE",
                   "'sudo setcap cap_sys_nice,cap_ipc_lock+ep /usr/local/bin/pinlamp-cli'",
                   "'ada - rtprio 20' in /etc/security/limits.conf", "run it with sudo"}},
        // Locks what is mapped now only: with a limit, the mappings to come
        // could fail.
        LinuxCase{"AllowedUpToALowerPriority",
                  [](FakeLinux &l) { l.priorityLimit = 10; },
                  true,
                  {"schedule fifo/reset on fork 20", "schedule fifo/reset on fork 10", "lock current"},
                  {"unlock", "schedule other 0"},
                  {}},
        LinuxCase{"MemoryNotLocked",
                  [](FakeLinux &l) {
                      // Above the 20 asked for, so the raise succeeds without a capability and
                      // only the lock can fail.
                      l.priorityLimit = 99;
                      // A failed lock does not undo the priority: the mode counts as entered, the
                      // text is a shortfall, and leaving makes no unlock call.
                      l.lockError = ENOMEM;
                  },
                  true,
                  {"schedule fifo/reset on fork 20", "lock current"},
                  {"schedule other 0"},
                  {"its memory is not locked (errno 12: Cannot allocate memory",
                   "this user may lock 8192 KiB, RLIMIT_MEMLOCK",
                   "'sudo setcap cap_sys_nice,cap_ipc_lock+ep /usr/local/bin/pinlamp-cli'",
                   "'ada - memlock unlimited'"}},
        LinuxCase{"UnlimitedMemoryLock",
                  [](FakeLinux &l) {
                      l.priorityLimit = 99;
                      // The largest value means no limit, so mappings to come can be locked as
                      // well, even without a capability.
                      l.memoryLimit = UINT64_MAX;
                  },
                  true,
                  {"schedule fifo/reset on fork 20", "lock current and future"},
                  {"unlock", "schedule other 0"},
                  {}},
        LinuxCase{"AlreadyRealtime",
                  [](FakeLinux &l) {
                      l.capabilities(kAllCapabilities);
                      // Leaving must return to fifo 5, without the reset-on-fork flag, and not
                      // simply to the ordinary policy.
                      l.policy = SCHED_FIFO;
                      l.priority = 5;
                  },
                  true,
                  {"schedule fifo/reset on fork 20", "lock current and future"},
                  {"unlock", "schedule fifo 5"},
                  {}},
        // Not tried at all: the thread would never run, or be stopped
        // every period.
        LinuxCase{"NoRuntimeForRealtimeThreads",
                  [](FakeLinux &l) {
                      l.capabilities(kAllCapabilities);
                      l.files["/proc/sys/kernel/sched_rt_runtime_us"] = "0\n";
                  },
                  false,
                  {},
                  {},
                  {"no time (kernel.sched_rt_runtime_us is 0)",
                   "'sudo sysctl kernel.sched_rt_runtime_us=950000'"}},
        LinuxCase{"TooLittleRuntime",
                  [](FakeLinux &l) {
                      l.capabilities(kAllCapabilities);
                      // 200000 of 500000 us is 40 percent, which is turned down before any
                      // scheduling call. The runtime suggested is 95 percent of this period,
                      // 475000, not the default's 950000.
                      l.files["/proc/sys/kernel/sched_rt_runtime_us"] = "200000\n";
                      l.files["/proc/sys/kernel/sched_rt_period_us"] = "500000\n";
                  },
                  false,
                  {},
                  {},
                  {"only 200000 us of each 500000 us", "sched_rt_runtime_us=475000"}},
        LinuxCase{"Unthrottled",
                  [](FakeLinux &l) {
                      l.capabilities(kAllCapabilities);
                      // -1 switches the throttling off and must not be taken for too little
                      // runtime.
                      l.files["/proc/sys/kernel/sched_rt_runtime_us"] = "-1\n";
                  },
                  true,
                  {"schedule fifo/reset on fork 20", "lock current and future"},
                  {"unlock", "schedule other 0"},
                  {}},
        LinuxCase{"ControlGroupWithoutRuntime",
                  [](FakeLinux &l) {
                      l.capabilities("0000000000800000"); // CAP_SYS_NICE alone
                      // The same errno as in NoPrivilege, but the capability is there, so the text
                      // must point to the control group instead of the missing privilege.
                      l.refusal = EPERM;
                  },
                  false,
                  {"schedule fifo/reset on fork 20"},
                  {},
                  {"although the program may ask for it", "errno 1: Operation not permitted",
                   "control group", "cpu.rt_runtime_us"}},
        LinuxCase{"AnotherError",
                  [](FakeLinux &l) { l.refusal = EINVAL; },
                  false,
                  {"schedule fifo/reset on fork 20"},
                  {},
                  {"the kernel refused real-time scheduling (errno 22: Invalid argument)"}}),
    [](const auto &p) { return std::string(p.param.name); });

// Feeds the two files as text and checks the numbers taken from them. A missing or unreadable
// runtime and a period of 0 give the default of 950000 in 1000000, while -1 is a valid runtime and
// is kept.
TEST(LinuxThrottling, IsReadFromTheKernelsFilesWithItsDefaultWhereTheyCannotBe)
{
    struct Row {
        const char *runtime; // nullptr: no file
        const char *period;
        std::int64_t runtimeMicros, periodMicros;
    };
    const Row rows[] = {
        {"950000\n", "1000000\n", 950000, 1000000},
        {"-1\n", "1000000\n", -1, 1000000},
        {"200000\n", "250000\n", 200000, 250000},
        {nullptr, "1000000\n", 950000, 1000000},
        {"lots\n", "1000000\n", 950000, 1000000},
        {"950000\n", "0\n", 950000, 1000000},
    };
    for (const Row &row : rows) {
        FakeLinux fake;
        // The fake starts out with this file, so it has to go first for the row with nullptr to
        // test a missing one.
        fake.files.erase("/proc/sys/kernel/sched_rt_runtime_us");
        if (row.runtime)
            fake.files["/proc/sys/kernel/sched_rt_runtime_us"] = row.runtime;
        fake.files["/proc/sys/kernel/sched_rt_period_us"] = row.period;
        const Throttling throttling = realtimeThrottlingThrough(fake);
        EXPECT_EQ(throttling.runtimeMicros, row.runtimeMicros) << (row.runtime ? row.runtime : "none");
        EXPECT_EQ(throttling.periodMicros, row.periodMicros) << (row.runtime ? row.runtime : "none");
    }
}

#elif defined(_WIN32)

// --- Windows.

class FakeWindows : public WindowsRealtimeCalls {
public:
    // THREAD_PRIORITY_NORMAL is 0 and THREAD_PRIORITY_TIME_CRITICAL is 15, hence "priority 15" and
    // "priority 0" in the expected calls.
    int priority = THREAD_PRIORITY_NORMAL;
    unsigned long priorityError = 0;
    // What timeBeginPeriod answers: 0 is success, anything else means that the period was not
    // granted.
    unsigned periodResult = 0;
    std::vector<std::string> calls;

    int threadPriority() override { return priority; }
    unsigned long setThreadPriority(int asked) override
    {
        calls.push_back("priority " + std::to_string(asked));
        // Only the raise can be refused; putting the old priority back succeeds.
        if (asked == THREAD_PRIORITY_TIME_CRITICAL && priorityError)
            return priorityError;
        priority = asked;
        return 0;
    }
    unsigned beginTimerPeriod(unsigned millis) override
    {
        calls.push_back("begin period " + std::to_string(millis));
        return periodResult;
    }
    void endTimerPeriod(unsigned millis) override { calls.push_back("end period " + std::to_string(millis)); }
    // Knows the words for error 5 alone, the one code that a case uses.
    std::string words(unsigned long code) override { return code == 5 ? "Access is denied" : ""; }
};

struct WindowsCase {
    const char *name;
    unsigned long priorityError;
    unsigned periodResult;
    bool entered;
    std::vector<std::string> enterCalls;
    std::vector<std::string> leaveCalls;
    // Compared whole, unlike the pieces of the Linux cases.
    const char *said; // the refusal, or the shortfall when entered
};

// The same course as on Linux: enter, compare, let the mode go, compare again. A refused timer
// period still counts as entered, but leaving must then not end a period that never began, so only
// the priority is put back.
TEST(WindowsMode, EntersWhereAllowedPutsItBackAndSaysWhyNot)
{
    const WindowsCase cases[] = {
        {"granted", 0, 0, true, {"priority 15", "begin period 1"}, {"end period 1", "priority 0"}, ""},
        {"refused", 5, 0, false, {"priority 15"}, {},
         "Windows refused the thread a time-critical priority (error 5: Access is denied)"},
        {"no timer period", 0, 97, true, {"priority 15", "begin period 1"}, {"priority 0"},
         "the system timer keeps its period (timeBeginPeriod(1) gave 97), so a sleep may last up "
         "to 15.6 ms"},
    };
    for (const WindowsCase &c : cases) {
        FakeWindows windows;
        windows.priorityError = c.priorityError;
        windows.periodResult = c.periodResult;
        {
            // Lives until the inner brace, where its destructor makes the leaving calls.
            const std::unique_ptr<RealtimeMode> mode = enterRealtimeThrough(windows);
            EXPECT_EQ(mode->entered(), c.entered) << c.name;
            EXPECT_THAT(windows.calls, ElementsAreArray(c.enterCalls)) << c.name;
            EXPECT_EQ(c.entered ? mode->result().shortfall : mode->result().refusal, c.said) << c.name;
            // Leaves only the destructor's calls for the comparison below.
            windows.calls.clear();
        }
        EXPECT_THAT(windows.calls, ElementsAreArray(c.leaveCalls)) << c.name;
        EXPECT_EQ(windows.priority, THREAD_PRIORITY_NORMAL) << c.name;
    }
}

TEST(WindowsThrottling, NoneSoASpinnerTakesNoBreaks)
{
    // Takes the throttling from the system's own function, not through a fake; a slice of 0 means
    // that no break ever falls due.
    EXPECT_EQ(SpinBudget(realtimeThrottling()).sliceMicros(), 0);
}

#endif

} // namespace
