// What count and latency cost, each against its reference in the same run:
//  - count's samples per second through the Linux home, every ppdev ioctl a
//    real system call that does nothing, against watch's on the same port
//    (target at least 0.95), and with --irq's look at the interrupts;
//  - latency's wake-up lateness on the virtual PC against a bare
//    clock_nanosleep loop at the same period: the floor under its figures.
// Medians of several interleaved rounds, so that a noisy moment of the
// machine does not fall on one side of a ratio.
//   count_bench [ROUNDS] [LATENCY_SECONDS]
#include "bench_support.h"
#include "cli/engines/edge_count.h"
#include "acquisition/acquisition.h"
#include "cli/engines/latency.h"
#include "cli/engines/watch_loop.h"
#include "homes/linux/ppdev_port.h"
#include "homes/virtual/virtual_pc.h"
#include "lptio/connection_port.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using pinlamp::bench::NullSink;
using pinlamp::bench::NullWriter;

using namespace pinlamp;
using namespace pinlamp::cli;

// Every ppdev request is a real system call that does nothing; a poll for
// the interrupt is a real poll of a pipe that never has anything.
class DoNothingKernel : public linuxhost::Kernel {
public:
    DoNothingKernel() : m_null(::open("/dev/null", O_RDONLY))
    {
        if (::pipe(m_pipe) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }
    ~DoNothingKernel() override
    {
        ::close(m_null);
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    int open(const std::string &, int) override { return 3; }
    int close(int) override { return 0; }
    int ioctl(int, unsigned long, void *argument) override
    {
        int available = 0;
        const int result = ::ioctl(m_null, FIONREAD, &available);
        if (argument)
            *static_cast<unsigned char *>(argument) = static_cast<unsigned char>(0x7F + result);
        return 0;
    }
    int poll(int, short events, int timeoutMs) override
    {
        pollfd one{m_pipe[0], events, 0};
        return ::poll(&one, 1, timeoutMs);
    }

private:
    int m_null;
    int m_pipe[2]{-1, -1};
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double perSecond(std::uint64_t samples, std::uint64_t micros)
{
    return micros ? static_cast<double>(samples) * 1e6 / static_cast<double>(micros) : 0.0;
}

void countAgainstWatch(int rounds)
{
    const auto root = std::filesystem::temp_directory_path() / "pinlamp-count-bench-proc";
    std::filesystem::create_directories(root / "parport0" / "devices");
    std::ofstream(root / "parport0" / "base-addr") << "888\t1912\n";
    std::ofstream(root / "parport0" / "devices" / "active") << "none\n";
    std::ofstream(root / "parport0" / "irq") << "7\n";
    DoNothingKernel kernel;
    ports::Opened opened =
        linuxhost::openPort(kernel, {root.string(), "/dev"}, ports::PortId::lpt(1));
    if (!opened.port) {
        std::printf("cannot open the do-nothing port: %s\n", opened.failure.text().c_str());
        return;
    }
    ports::Port &port = *opened.port;
    ports::Port &sampler = port;
    const auto lines = watchedLines(false);
    const std::atomic<bool> stop{false};
    constexpr std::uint64_t kMicros = 200000;
    std::vector<double> watchRates, countRates, irqRates;
    const auto watchRound = [&] {
        NullWriter writer;
        NullSink sink;
        WatchLimits watchLimits;
        watchLimits.durationMicros = kMicros;
        const WatchResult watched = watch(sampler, lines, writer, sink, watchLimits, stop);
        watchRates.push_back(perSecond(watched.samples, watched.elapsedMicros));
    };
    const auto countRound = [&] {
        CountLimits limits;
        limits.durationMicros = kMicros;
        const CountResult counted = countEdges(sampler, lines, limits, stop);
        countRates.push_back(perSecond(counted.samples, counted.elapsedMicros));
    };
    const auto irqRound = [&] {
        CountLimits limits;
        limits.durationMicros = kMicros;
        port.enableInterrupts(true);
        PortInterrupts interrupts(port);
        const CountResult withIrq =
            countEdges(sampler, lines, limits, stop, &interrupts);
        irqRates.push_back(perSecond(withIrq.samples, withIrq.elapsedMicros));
        port.enableInterrupts(false);
    };
    // Each in turn first, so that neither gains from where it runs in a round.
    for (int round = 0; round < rounds; ++round) {
        switch (round % 3) {
        case 0: watchRound(); countRound(); irqRound(); break;
        case 1: countRound(); irqRound(); watchRound(); break;
        default: irqRound(); watchRound(); countRound(); break;
        }
    }
    std::filesystem::remove_all(root);
    const double watchRate = median(watchRates), countRate = median(countRates),
                 irqRate = median(irqRates);
    std::printf("samples per second through the Linux home (do-nothing ioctl), medians of %d "
                "rounds of 0.2 s:\n  watch %.0f, count %.0f, count --irq %.0f\n",
                rounds, watchRate, countRate, irqRate);
    std::printf("count against watch: %.3f (target at least 0.95)\n", countRate / watchRate);
    std::printf("count --irq against count: %.3f (the cost of --irq: %.1f%%)\n",
                irqRate / countRate, 100.0 * (1.0 - irqRate / countRate));
}

struct Lateness {
    double p50, p99, max;
};

Lateness bareSleepLoop(std::chrono::nanoseconds period, std::chrono::nanoseconds span)
{
    LatencyStats stats;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long long count = span / period;
    for (long long i = 0; i < count; ++i) {
        next.tv_nsec += static_cast<long>(period.count());
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        stats.add(std::chrono::nanoseconds((now.tv_sec - next.tv_sec) * 1000000000LL +
                                           (now.tv_nsec - next.tv_nsec)));
    }
    return {stats.percentileMicros(0.5), stats.percentileMicros(0.99), stats.maxMicros()};
}

void latencyAgainstBareSleep(int seconds)
{
    using namespace std::chrono;
    virtualpc::VirtualPc pc;
    virtualpc::VirtualPc::configureDemo(pc);
    pc.setRecording(false);
    TLptPortConnection connection(pc);
    ConnectionPort port(connection, pc, ports::PortId::lpt(1));
    acquisition::tightenTimerSlack();
    // Halves of each, in turn, so that both see the same moments of load.
    std::vector<double> toolP50, toolP99, toolMax, bareP50, bareP99, bareMax;
    for (int half = 0; half < 2 * seconds; ++half) {
        WaiterWaits waits(ports::steadyClock());
        LatencyOptions options;
        options.period = 1ms;
        options.duration = 500ms;
        const LatencyRun run = measureLatency(port, options, ports::steadyClock(), waits);
        toolP50.push_back(run.lateness.percentileMicros(0.5));
        toolP99.push_back(run.lateness.percentileMicros(0.99));
        toolMax.push_back(run.lateness.maxMicros());
        const Lateness bare = bareSleepLoop(1ms, 500ms);
        bareP50.push_back(bare.p50);
        bareP99.push_back(bare.p99);
        bareMax.push_back(bare.max);
    }
    std::printf("wake-up lateness at 1 ms, medians of %d half-second rounds (load average %s):\n",
                2 * seconds, pinlamp::bench::loadAverage().c_str());
    std::printf("  latency (the waiter, sleep then spin): p50 %.1f us, p99 %.1f us, max %.1f us\n",
                median(toolP50), median(toolP99), median(toolMax));
    std::printf("  bare clock_nanosleep loop:             p50 %.1f us, p99 %.1f us, max %.1f us\n",
                median(bareP50), median(bareP99), median(bareMax));
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    countAgainstWatch(rounds);
    latencyAgainstBareSleep(seconds);
    return 0;
}
