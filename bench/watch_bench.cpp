// What the watch loop costs, against one system call in the same run:
//  - the loop's own cost per sample, on a port that answers at once;
//  - allocations and output while the inputs stay steady;
//  - samples per second through the Linux home when every ppdev ioctl is a
//    real system call that does nothing, against the bare ioctl loop;
//  - on the virtual PC's counter, how many of pin 15's 1,000 changes in
//    one second a watch records (none should be missed).
#include "cli/engines/watch_loop.h"
#include "homes/linux/ppdev_port.h"
#include "lptio/connection_port.h"
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"

#include "system_call.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>

namespace {

std::atomic<long> allocations{0};

} // namespace

// Every allocation is counted on its way to malloc; GCC cannot see that the
// replaced operators pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace pinlamp;
using namespace pinlamp::cli;

constexpr std::uint64_t kSamplesPerRun = 100000;

class CountingSink : public Sink {
public:
    std::size_t bytes = 0;
    void write(std::string_view text) override { bytes += text.size(); }
};

// Inputs that never change; notes the allocations and output from its
// second sample to its last, which is what steady samples cost.
class SteadySampler : public ports::Port {
public:
    explicit SteadySampler(const CountingSink &sink) : Port(ports::PortId::lpt(1), {}), m_sink(sink) {}
    long steadyAllocations = 0;
    std::size_t steadyBytes = 0;
    bool read(ports::Register, std::uint8_t &) override { return false; }
    bool write(ports::Register, std::uint8_t) override { return false; }
    bool transfer(std::span<ports::Access> batch) override
    {
        if (++m_taken == 2) {
            m_allocationsAtStart = allocations.load(std::memory_order_relaxed);
            m_bytesAtStart = m_sink.bytes;
        } else if (m_taken > 2) {
            steadyAllocations = allocations.load(std::memory_order_relaxed) - m_allocationsAtStart;
            steadyBytes = m_sink.bytes - m_bytesAtStart;
        }
        for (ports::Access &access : batch)
            access.value = 0x7F;
        return true;
    }
    void restart() { m_taken = 0; }

private:
    const CountingSink &m_sink;
    std::uint64_t m_taken = 0;
    long m_allocationsAtStart = 0;
    std::size_t m_bytesAtStart = 0;
};

class NullWriter : public TraceWriter {
public:
    std::uint64_t changesOfError = 0;
    void begin(const std::vector<const Line *> &, std::uint32_t) override {}
    void change(std::uint64_t, std::uint32_t before, std::uint32_t after) override
    {
        changesOfError += ((before ^ after) >> 4) & 1; // error is the fifth input
    }
    void unseenBegins(std::uint64_t) override {}
    void unseenEnds(std::uint64_t, std::uint64_t) override {}
    void end(std::uint64_t) override {}
};

std::map<std::string, double> secondsPerItem;

void BM_SystemCallUnit(benchmark::State &state)
{
    BM_SystemCall(state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SystemCallUnit);

void BM_WatchLoopPerSample(benchmark::State &state)
{
    CountingSink sink;
    SteadySampler sampler(sink);
    // The real text record, so that any output a steady sample made would count.
    const auto writer = makeTraceWriter(TraceFormat::Text, sink, "LPT1");
    const std::atomic<bool> stop{false};
    WatchLimits limits;
    limits.samples = kSamplesPerRun;
    const auto lines = watchedLines(false);
    long allocated = 0;
    std::size_t written = 0;
    for (auto _ : state) {
        sampler.restart();
        watch(sampler, lines, *writer, sink, limits, stop);
        allocated += sampler.steadyAllocations;
        written += sampler.steadyBytes;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamplesPerRun));
    state.counters["steady_allocs"] = static_cast<double>(allocated);
    state.counters["steady_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_WatchLoopPerSample);

// Every ppdev request is a real system call that does nothing.
class DoNothingKernel : public linuxhost::Kernel {
public:
    DoNothingKernel() : m_null(::open("/dev/null", O_RDONLY)) {}
    ~DoNothingKernel() override { ::close(m_null); }
    int open(const std::string &, int) override { return 3; }
    int close(int) override { return 0; }
    int ioctl(int, unsigned long, void *argument) override
    {
        // The same call as the bare loop's, its answer as little used.
        int available = 0;
        benchmark::DoNotOptimize(::ioctl(m_null, FIONREAD, &available));
        if (argument)
            *static_cast<unsigned char *>(argument) = 0x7F;
        return 0;
    }

private:
    int m_null;
};

void BM_WatchThroughLinuxHome(benchmark::State &state)
{
    const auto root = std::filesystem::temp_directory_path() / "pinlamp-watch-bench-proc";
    std::filesystem::create_directories(root / "parport0" / "devices");
    std::ofstream(root / "parport0" / "base-addr") << "888\t1912\n";
    std::ofstream(root / "parport0" / "devices" / "active") << "none\n";

    DoNothingKernel kernel;
    ports::Opened opened = linuxhost::openPort(kernel, {root.string(), "/dev"}, ports::PortId::lpt(1));
    if (!opened.port) {
        state.SkipWithError(opened.failure.text().c_str());
        return;
    }
    ports::Port &port = *opened.port;
    ports::Port &sampler = port;
    NullWriter writer;
    CountingSink sink;
    const std::atomic<bool> stop{false};
    WatchLimits limits;
    limits.samples = kSamplesPerRun / 10;
    const auto lines = watchedLines(false);
    std::uint64_t samples = 0;
    for (auto _ : state) {
        const WatchResult result = watch(sampler, lines, writer, sink, limits, stop);
        if (result.portFailed) {
            state.SkipWithError(("the port failed: " + port.failure().text()).c_str());
            break;
        }
        samples += result.samples;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_WatchThroughLinuxHome);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Without colours, so that the lines after the table start clean.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto items = run.counters.find("items_per_second");
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type == Run::RT_Iteration || median) && items != run.counters.end() &&
                items->second > 0)
                secondsPerItem[run.run_name.function_name] = 1.0 / items->second.value;
        }
    }
};

void countOnTheCounter()
{
    virtualpc::VirtualPc pc;
    std::string error;
    if (!virtualpc::configureScenario(pc, "counter", error)) {
        std::printf("counter scenario: %s\n", error.c_str());
        return;
    }
    pc.setRecording(false);
    TLptPortConnection connection(pc);
    ConnectionPort port(connection, pc, ports::PortId::lpt(1));
    ports::Port &sampler = port;
    NullWriter writer;
    CountingSink sink;
    const std::atomic<bool> stop{false};
    WatchLimits limits;
    limits.durationMicros = 1000000;
    const WatchResult result = watch(sampler, watchedLines(false), writer, sink, limits, stop);
    std::printf("watch --virtual=counter --for 1s: pin 15 changed %llu times (the counter makes "
                "1000 +-2%%), %.0f samples per second\n",
                static_cast<unsigned long long>(writer.changesOfError),
                static_cast<double>(result.samples) * 1e6 / static_cast<double>(result.elapsedMicros));
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double systemCall = secondsPerItem["BM_SystemCallUnit"];
    const double loop = secondsPerItem["BM_WatchLoopPerSample"];
    const double home = secondsPerItem["BM_WatchThroughLinuxHome"];
    if (systemCall > 0 && loop > 0)
        std::printf("watch loop's own cost per sample: %.4f of one system call (target below 0.1)\n",
                    loop / systemCall);
    if (systemCall > 0 && home > 0)
        std::printf("samples per second through the Linux home with a do-nothing ioctl: %.3f of the "
                    "bare ioctl loop's rate (target at least 0.9)\n",
                    systemCall / home);
    countOnTheCounter();
    return 0;
}
