// How the generators' waiter keeps time, against a bare absolute sleep on
// the same machine in the same run:
//  - how late each wake-up comes at 1 ms: the waiter (DeadlineWaiter) and
//    a bare clock_nanosleep(TIMER_ABSTIME) loop, side by side in two
//    threads so that both meet the same moments of load, in turns of a
//    second that swap which of them wakes first; p50, p99 and the latest
//    of all the wake-ups of each, and the processor time each cost; then
//    two bare loops the same way, whose difference is the noise of the
//    measure on this machine;
//  - the waiter alone in a thread in the real-time mode (--realtime);
//  - the processor time of `send --width 2ms --gap 3ms` (a share of one
//    core over the run), with its late and skipped codes;
//  - `pulse --period 1ms`: the mean period's error, the periods dropped,
//    and its processor time.
// It measures; it does not pass or fail. Load the machine around it to see
// the waiter under load.
//   waiter_bench [SECONDS_OF_WAKE_UPS] [SECONDS_OF_SEND_AND_PULSE]
#include "bench_support.h"
#include "acquisition/acquisition.h"
#include "cli/engines/deadline_waiter.h"
#include "cli/engines/generators.h"
#include "cli/engines/latency.h"
#include "cli/engines/trigger_sender.h"
#include "homes/virtual/virtual_pc.h"
#include "lptio/connection_port.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <functional>
#include <thread>

namespace {

using pinlamp::bench::loadAverage;

using namespace pinlamp;
using namespace pinlamp::cli;
using namespace std::chrono;

std::int64_t monotonicNanos(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Processor time over wall time while it lives, as a share of one core.
class CoreShare {
public:
    CoreShare()
        : m_cpu(monotonicNanos(CLOCK_PROCESS_CPUTIME_ID)), m_wall(monotonicNanos(CLOCK_MONOTONIC))
    {
    }
    std::int64_t cpu() const { return monotonicNanos(CLOCK_PROCESS_CPUTIME_ID) - m_cpu; }
    std::int64_t wall() const { return monotonicNanos(CLOCK_MONOTONIC) - m_wall; }
    double percent() const { return 100.0 * static_cast<double>(cpu()) / static_cast<double>(wall()); }

private:
    std::int64_t m_cpu;
    std::int64_t m_wall;
};

// Wake-ups every millisecond for a while, from a thread of their own.
struct WakeUps {
    LatencyStats lateness;
    std::int64_t cpu = 0; // the thread's processor time
    std::int64_t wall = 0;
};

constexpr nanoseconds kPeriod = 1ms;

void bareLoop(std::int64_t first, int count, WakeUps &result)
{
    // As tight as the waiter's, which asks for it in its thread.
    acquisition::tightenTimerSlack();
    const std::int64_t cpu = monotonicNanos(CLOCK_THREAD_CPUTIME_ID);
    std::int64_t next = first;
    for (int i = 0; i < count; ++i) {
        next += kPeriod.count();
        const timespec until{static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        result.lateness.add(nanoseconds(monotonicNanos(CLOCK_MONOTONIC) - next));
    }
    result.cpu += monotonicNanos(CLOCK_THREAD_CPUTIME_ID) - cpu;
    result.wall += next - first;
}

void waiterLoop(DeadlineWaiter &waiter, std::int64_t first, int count, WakeUps &result)
{
    const std::int64_t cpu = monotonicNanos(CLOCK_THREAD_CPUTIME_ID);
    DeadlineWaiter::Clock::time_point next{nanoseconds(first)};
    for (int i = 0; i < count; ++i) {
        next += kPeriod;
        waiter.waitUntil(next);
        result.lateness.add(waiter.now() - next);
    }
    result.cpu += monotonicNanos(CLOCK_THREAD_CPUTIME_ID) - cpu;
    result.wall += count * kPeriod.count();
}

void printWakeUps(const char *name, const WakeUps &each)
{
    std::printf("  %-26s p50 %7.1f us, p99 %7.1f us, max %8.1f us; processor %5.1f%% of a core\n",
                name, each.lateness.percentileMicros(0.5), each.lateness.percentileMicros(0.99),
                each.lateness.maxMicros(),
                100.0 * static_cast<double>(each.cpu) / static_cast<double>(std::max<std::int64_t>(1, each.wall)));
}

using Loop = std::function<void(std::int64_t first, int count, WakeUps &result)>;

// Two loops at once, each in a thread of its own, so that they meet the
// same moments of load and neither's processor time is counted against the
// other by the scheduler. In turns of a second, one's deadlines half a
// period after the other's; which goes first, and which thread is made
// first, change from turn to turn, so that neither keeps a phase or a
// place that something else on the machine may favour.
void sideBySide(int seconds, const Loop &one, WakeUps &oneResult, const Loop &other,
                WakeUps &otherResult)
{
    constexpr int kTurn = 1000;
    for (int turn = 0; turn < seconds; ++turn) {
        const std::int64_t first = monotonicNanos(CLOCK_MONOTONIC) + 10000000;
        const std::int64_t oneFirst = first + (turn % 2) * kPeriod.count() / 2;
        const std::int64_t otherFirst = first + (1 - turn % 2) * kPeriod.count() / 2;
        std::thread made;
        std::thread second;
        if (turn / 2 % 2) {
            made = std::thread(one, oneFirst, kTurn, std::ref(oneResult));
            second = std::thread(other, otherFirst, kTurn, std::ref(otherResult));
        } else {
            made = std::thread(other, otherFirst, kTurn, std::ref(otherResult));
            second = std::thread(one, oneFirst, kTurn, std::ref(oneResult));
        }
        made.join();
        second.join();
    }
}

double ratio(double one, double other) { return one / std::max(0.1, other); }

// The waiter against the bare loop; then, as long again, a bare loop
// against another: how far two loops that do the same thing differ here,
// which is the measure's own noise on this machine.
void wakeUps(int seconds)
{
    WakeUps waited, bare;
    // The waiter lives on across the turns, as in a long run, each turn in
    // a new thread: its timer slack is set in each.
    DeadlineWaiter waiter;
    const Loop waiting = [&waiter](std::int64_t first, int count, WakeUps &result) {
        acquisition::tightenTimerSlack();
        waiterLoop(waiter, first, count, result);
    };
    sideBySide(seconds, waiting, waited, bareLoop, bare);
    std::printf("wake-up lateness at 1 ms, %d wake-ups each, side by side (load average %s):\n",
                seconds * 1000, loadAverage().c_str());
    printWakeUps("the waiter:", waited);
    printWakeUps("bare clock_nanosleep loop:", bare);
    const DeadlineWaiter::Counts &counts = waiter.counts();
    std::printf("  the waiter spun in %.1f%% of its waits; %llu spinning waits failed; margin at the end %.1f us\n",
                100.0 * static_cast<double>(counts.spun) /
                    static_cast<double>(std::max<std::uint64_t>(1, counts.waits)),
                static_cast<unsigned long long>(counts.spinsFailed),
                static_cast<double>(waiter.margin().count()) / 1e3);
    std::printf("  waiter against bare: p99 %.2f, max %.2f (at most 1 is no worse)\n",
                ratio(waited.lateness.percentileMicros(0.99), bare.lateness.percentileMicros(0.99)),
                ratio(waited.lateness.maxMicros(), bare.lateness.maxMicros()));
    WakeUps first, second;
    sideBySide(seconds, bareLoop, first, bareLoop, second);
    std::printf("  bare against bare, the same way: p99 %.2f, max %.2f (the noise of this measure; "
                "load average %s)\n",
                ratio(first.lateness.percentileMicros(0.99), second.lateness.percentileMicros(0.99)),
                ratio(first.lateness.maxMicros(), second.lateness.maxMicros()), loadAverage().c_str());
}

// The waiter in a thread in the real-time mode (what --realtime asks for),
// on its own: what it keeps to when the system lets it run first.
void realtimeWakeUps(int seconds)
{
    WakeUps waited;
    std::string said;
    double spun = 0;
    std::thread thread([&] {
        const auto mode = acquisition::enterRealtime();
        said = mode->entered() ? "entered" : "refused: " + mode->result().refusal;
        if (mode->entered() && !mode->result().shortfall.empty())
            said += ", but " + mode->result().shortfall;
        acquisition::tightenTimerSlack();
        DeadlineWaiter waiter;
        waiterLoop(waiter, monotonicNanos(CLOCK_MONOTONIC) + 10000000, seconds * 1000, waited);
        spun = 100.0 * static_cast<double>(waiter.counts().spun) /
               static_cast<double>(std::max<std::uint64_t>(1, waiter.counts().waits));
    });
    thread.join();
    std::printf("the waiter in the real-time mode (%s), %d wake-ups at 1 ms (load average %s; "
                "goal p99 at most 50 us with every core busy):\n",
                said.c_str(), seconds * 1000, loadAverage().c_str());
    printWakeUps("the waiter, --realtime:", waited);
    std::printf("  it spun in %.1f%% of its waits\n", spun);
}

// LPT1 of the virtual PC, its driver in place before the port opens.
struct DemoPc {
    virtualpc::VirtualPc pc;
    DemoPc()
    {
        virtualpc::VirtualPc::configureDemo(pc);
        pc.setRecording(false);
    }
};

struct Virtual : DemoPc {
    TLptPortConnection connection{pc};
    ConnectionPort port{connection, pc, ports::PortId::lpt(1)};
};

void send(double seconds)
{
    Virtual pc;
    SendPlan plan;
    plan.widthMicros = 2000;
    plan.gapMicros = 3000;
    plan.skipPassed = true;
    const auto total = static_cast<std::size_t>(seconds * 1e6 / 5000);
    for (std::size_t code = 0; code < total; ++code)
        plan.codes.push_back(static_cast<std::uint8_t>(1 + code % 255));
    DeadlineWaiter waiter(pc.port.clock());
    CodeSender sender(pc.port, plan, [&pc] { return pc.port.micros(); });
    const CoreShare share;
    sendCodes(sender, waiter, nullptr);
    const double percent = share.percent();
    const SendTiming timing = sendTiming(sender, 50);
    std::printf("send --width 2ms --gap 3ms, %zu codes (load average %s):\n", plan.codes.size(),
                loadAverage().c_str());
    std::printf("  processor %.1f%% of a core (goal at most 10%%); %llu late by more than 50 us "
                "(the latest by %.3f ms), %llu skipped; spun in %.1f%% of the waits\n",
                percent, static_cast<unsigned long long>(timing.late),
                static_cast<double>(timing.latestMicros) / 1e3,
                static_cast<unsigned long long>(sender.skipped()),
                100.0 * static_cast<double>(waiter.counts().spun) /
                    static_cast<double>(std::max<std::uint64_t>(1, waiter.counts().waits)));
}

void pulse(double seconds)
{
    Virtual pc;
    PulseOptions options;
    options.pin = 1;
    options.period = 1ms;
    options.width = 500us;
    options.count = static_cast<std::uint64_t>(seconds * 1000);
    DeadlineWaiter waiter(pc.port.clock());
    const CoreShare share;
    const GeneratorRun run = runPulse(pc.port, options, waiter);
    const double percent = share.percent();
    std::printf("pulse --width 500us --period 1ms, %llu pulses (load average %s):\n",
                static_cast<unsigned long long>(run.steps), loadAverage().c_str());
    std::printf("  mean period %.3f us (%+.3f%%), 99%% within %.1f us, worst %.1f us; %llu dropped; "
                "%s within 1%%; processor %.1f%% of a core\n",
                static_cast<double>(run.timing.mean().count()) / 1e3, 100.0 * meanError(run.timing),
                static_cast<double>(run.timing.errorPercentile(0.99).count()) / 1e3,
                static_cast<double>(run.timing.worstError().count()) / 1e3,
                static_cast<unsigned long long>(run.missed),
                keptInterval(run, 0.01) ? "kept" : "NOT kept", percent);
}

} // namespace

int main(int argc, char *argv[])
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const double generatorSeconds = argc > 2 ? std::atof(argv[2]) : 5;
    if (seconds < 1 || generatorSeconds <= 0) {
        std::fprintf(stderr, "usage: waiter_bench [SECONDS_OF_WAKE_UPS >= 1] [SECONDS_OF_SEND_AND_PULSE > 0]\n");
        return 2;
    }
    wakeUps(seconds);
    realtimeWakeUps(seconds);
    send(generatorSeconds);
    pulse(generatorSeconds);
    return 0;
}
