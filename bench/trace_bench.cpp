// What the live trace costs, each figure against its reference in the same
// run, on the virtual PC's counter (pin 15 changes 1,000 times a second):
//  - the process's CPU as a share of one core over a fixed wall time: the
//    form alone with its 10 ms tick, and the form with the trace open at
//    each rate (its thread sampling through the form's gate, and the
//    window's side doing what the view does 30 times a second: collect,
//    follow the selected port, build an 800-column picture); the trace's
//    cost is the difference, split into the window's thread and the
//    sampling thread, beside the least a thread waking 1,000 times a second
//    costs here (the floor under the trace at 1 kHz);
//  - samples per second of the trace's thread at Fastest (data, status and
//    control, one ReadPort each through the gate) against watch's loop on
//    the same virtual port, reading the same three registers in one batch
//    and, as watch itself does, status and data: per second of wall time,
//    and per second of the sampling thread's own CPU.
// Repetitions interleaved at random and reduced to medians, so that a
// noisy moment of the machine does not fall on one side of a ratio.
#include "bench_support.h"
#include "cli/engines/watch_loop.h"
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"
#include "lptio/connection_port.h"
#include "tester/lpt.h"
#include "tester/trace/trace_model.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using pinlamp::bench::NullSink;
using pinlamp::bench::NullWriter;

using namespace pinlamp;
using Clock = std::chrono::steady_clock;

constexpr auto kTickEvery = std::chrono::milliseconds(10);
constexpr auto kFrameEvery = std::chrono::microseconds(1'000'000 / 30);
constexpr std::size_t kPictureWidth = 800;
// The span the window shows at first; a picture only costs its steady
// amount once the history holds a whole span.
constexpr auto kSpan = std::chrono::seconds(2);
constexpr auto kMeasured = std::chrono::seconds(2);

struct SilentHost : FormHost {
    void MessageBox(const std::string &, const std::string &) override {}
    void ShowMessage(const std::string &) override {}
    void ShowException(const std::string &) override {}
    void Terminate() override {}
    WindowHandle Handle() override { return 0; }
};

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The virtual PC of `pinlamp --virtual=counter`; it keeps no record, so
// that a long run stays flat in memory.
bool configureCounter(virtualpc::VirtualPc &pc, benchmark::State &state)
{
    std::string error;
    if (!virtualpc::configureScenario(pc, "counter", error)) {
        state.SkipWithError(("counter scenario: " + error).c_str());
        return false;
    }
    pc.setRecording(false);
    return true;
}

// The form of `pinlamp --virtual=counter`, created.
struct CounterForm {
    virtualpc::VirtualPc pc;
    SilentHost host;
    std::unique_ptr<TForm1> form;

    // False, with the benchmark skipped and why, when it could not be made.
    bool create(benchmark::State &state)
    {
        if (!configureCounter(pc, state))
            return false;
        form = std::make_unique<TForm1>(pc, pc, host);
        form->Create();
        if (form->Connection && form->Connection->Ready())
            return true;
        state.SkipWithError("the form found no port on the virtual PC");
        return false;
    }
};

// The window's thread: the form's tick every 10 ms and, with a trace, the
// trace window's frame 30 times a second, until `until`.
void runWindow(TForm1 &form, trace::TraceModel *model, Clock::time_point until)
{
    auto nextTick = Clock::now();
    auto nextFrame = nextTick;
    for (;;) {
        const auto next = model ? std::min(nextTick, nextFrame) : nextTick;
        if (next >= until) {
            std::this_thread::sleep_until(until);
            return;
        }
        std::this_thread::sleep_until(next);
        const auto now = Clock::now();
        if (now >= nextTick) {
            form.Tick();
            nextTick += kTickEvery;
        }
        if (model && now >= nextFrame) {
            model->collect();
            model->setAdapter(selectedAdapter());
            model->refresh(kPictureWidth);
            nextFrame += kFrameEvery;
        }
    }
}

// range(0): the rate's index in kRates, or -1 for the form alone.
void BM_FormCpu(benchmark::State &state)
{
    const bool withTrace = state.range(0) >= 0;
    const trace::Rate rate = withTrace ? trace::kRates[std::size_t(state.range(0))]
                                       : trace::Rate::Hz1k;
    for (auto _ : state) {
        CounterForm counter;
        if (!counter.create(state))
            return;
        TForm1 &form = *counter.form;
        trace::TraceModel model;
        if (withTrace)
            model.start(form.portGate(), selectedAdapter(), rate);
        trace::TraceModel *const shown = withTrace ? &model : nullptr;
        runWindow(form, shown, Clock::now() + (withTrace ? kSpan : kTickEvery * 10));

        const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double windowBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto wallBefore = Clock::now();
        runWindow(form, shown, wallBefore + kMeasured);
        const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        const double window = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - windowBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        state.SetIterationTime(wall);
        state.counters["cpu_pct"] = 100 * cpu / wall;
        // The window's thread alone; the rest is the sampling thread's.
        state.counters["window_pct"] = 100 * window / wall;
        if (withTrace) {
            model.collect();
            state.counters["samples_per_s"] = model.history().samplesPerSecond();
        }
        model.stop();
    }
}

// The least a thread that wakes 1,000 times a second costs on this machine:
// one that sleeps until each millisecond and does nothing.
void BM_BareWakeups1kHz(benchmark::State &state)
{
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread sleeper([&stop] {
            auto next = Clock::now();
            while (!stop.load(std::memory_order_relaxed))
                std::this_thread::sleep_until(next += std::chrono::milliseconds(1));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_until(wallBefore + kMeasured);
        const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        stop.store(true, std::memory_order_relaxed);
        sleeper.join();
        state.SetIterationTime(wall);
        state.counters["cpu_pct"] = 100 * cpu / wall;
    }
}

// The trace's thread at Fastest with nothing else on the port: the window's
// side only takes the samples in, 30 times a second, so that the ring never
// fills.
void BM_TraceSamplingFastest(benchmark::State &state)
{
    for (auto _ : state) {
        CounterForm counter;
        if (!counter.create(state))
            return;
        TForm1 &form = *counter.form;
        trace::TraceModel model;
        model.start(form.portGate(), selectedAdapter(), trace::Rate::Fastest);
        const auto collectUntil = [&model](Clock::time_point until) {
            for (auto next = Clock::now(); (next += kFrameEvery) < until;) {
                std::this_thread::sleep_until(next);
                model.collect();
            }
            std::this_thread::sleep_until(until);
        };
        const auto start = Clock::now();
        collectUntil(start + kMeasured - std::chrono::seconds(1));
        // The sampling thread's CPU over the last second, the one whose
        // rate the history gives: the process's less the window's thread.
        const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double windowBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        collectUntil(start + kMeasured);
        const double sampling = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore -
                                (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - windowBefore);
        model.collect();
        model.stop();
        state.SetIterationTime(std::chrono::duration<double>(kMeasured).count());
        // Over the last second sampled, as the window's status line says it.
        const double perSecond = model.history().samplesPerSecond();
        state.counters["samples_per_s"] = perSecond;
        state.counters["samples_per_cpu_s"] = sampling > 0 ? perSecond / sampling : 0;
        const std::string status = model.statusText();
        if (status.find("пропущено") != std::string::npos)
            state.SetLabel("the ring overflowed: " + status);
    }
}

// range(0): 3 for the trace's registers in one batch, 2 for watch's own
// (status and data, as with the data lines as inputs).
void BM_WatchLoop(benchmark::State &state)
{
    const bool threeRegisters = state.range(0) == 3;
    for (auto _ : state) {
        virtualpc::VirtualPc pc;
        if (!configureCounter(pc, state))
            return;
        TLptPortConnection connection(pc);
        ConnectionPort port(connection, pc, ports::PortId::lpt(1));
        NullWriter writer;
        NullSink sink;
        const std::atomic<bool> stop{false};
        cli::WatchLimits limits;
        limits.durationMicros = std::uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(kMeasured).count());
        const double cpuBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        acquisition::Acquisition taken(
            port, acquisition::kStatus | acquisition::kData | (threeRegisters ? acquisition::kControl : 0u),
            cli::acquisitionLimits(limits), stop);
        const cli::WatchResult result =
            cli::watch(taken, cli::watchedLines(true), writer, sink, std::nullopt);
        const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
        if (result.portFailed) {
            state.SkipWithError("the virtual port failed");
            return;
        }
        state.SetIterationTime(double(result.elapsedMicros) / 1e6);
        state.counters["samples_per_s"] =
            double(result.samples) * 1e6 / double(result.elapsedMicros);
        state.counters["samples_per_cpu_s"] = cpu > 0 ? double(result.samples) / cpu : 0;
    }
}

void registerAll()
{
    const auto fixed = [](benchmark::internal::Benchmark *bench) {
        bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    fixed(benchmark::RegisterBenchmark("BM_FormCpu/alone", BM_FormCpu)->Arg(-1));
    const char *const rateNames[] = {"Fastest", "100kHz", "10kHz", "1kHz"};
    for (std::size_t i = trace::kRates.size(); i-- > 0;)
        fixed(benchmark::RegisterBenchmark(
                  (std::string("BM_FormCpu/trace_") + rateNames[i]).c_str(), BM_FormCpu)
                  ->Arg(std::int64_t(i)));
    fixed(benchmark::RegisterBenchmark("BM_BareWakeups1kHz", BM_BareWakeups1kHz));
    fixed(benchmark::RegisterBenchmark("BM_TraceSamplingFastest", BM_TraceSamplingFastest));
    fixed(benchmark::RegisterBenchmark("BM_WatchLoop/data_status_control", BM_WatchLoop)->Arg(3));
    fixed(benchmark::RegisterBenchmark("BM_WatchLoop/status_data", BM_WatchLoop)->Arg(2));
}

// The counters of each benchmark's median (or of its one run).
std::map<std::string, std::map<std::string, double>> figures;

class FigureReporter : public benchmark::ConsoleReporter {
public:
    // Without colours, so that the lines after the table start clean.
    FigureReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            std::string name = run.run_name.function_name;
            for (const auto &[counter, value] : run.counters)
                figures[name][counter] = value.value;
        }
    }
};

double figure(const std::string &name, const std::string &counter)
{
    const auto bench = figures.find(name);
    if (bench == figures.end())
        return 0;
    const auto value = bench->second.find(counter);
    return value == bench->second.end() ? 0 : value->second;
}

void printFigures()
{
    const double alone = figure("BM_FormCpu/alone", "cpu_pct");
    const double aloneWindow = figure("BM_FormCpu/alone", "window_pct");
    if (alone > 0)
        std::printf("the form alone: %.3f%% of one core\n", alone);
    for (const char *rate : {"1kHz", "10kHz", "100kHz", "Fastest"}) {
        const std::string name = std::string("BM_FormCpu/trace_") + rate;
        const double with = figure(name, "cpu_pct");
        const double window = figure(name, "window_pct");
        if (with <= 0 || alone <= 0)
            continue;
        std::printf("trace at %s: %.3f%% of one core, %.3f%% above the form alone (%.1fx): "
                    "%.3f%% the sampling thread, %.3f%% the window's side; %.0f samples/s%s\n",
                    rate, with, with - alone, alone > 0 ? with / alone : 0.0, with - window,
                    window - aloneWindow, figure(name, "samples_per_s"),
                    std::string(rate) == "1kHz" ? " (target: below 1% above the form)" : "");
    }
    const double wakeups = figure("BM_BareWakeups1kHz", "cpu_pct");
    const double oneKilohertz = figure("BM_FormCpu/trace_1kHz", "cpu_pct");
    if (wakeups > 0 && oneKilohertz > 0 && alone > 0)
        std::printf("a bare thread waking 1000 times a second: %.3f%% of one core; the trace at "
                    "1kHz above the form and that floor: %.3f%%\n",
                    wakeups, oneKilohertz - alone - wakeups);
    // Per second of wall time, what a user sees, which the machine's other
    // work moves; and per second of the sampling thread's own CPU, which
    // says what a sample costs.
    for (const char *counter : {"samples_per_s", "samples_per_cpu_s"}) {
        const double trace = figure("BM_TraceSamplingFastest", counter);
        const double three = figure("BM_WatchLoop/data_status_control", counter);
        const double two = figure("BM_WatchLoop/status_data", counter);
        if (trace > 0 && three > 0 && two > 0)
            std::printf("%s: trace's thread at Fastest %.0f, %.3f of watch's loop reading the same "
                        "three registers in one batch (%.0f), %.3f of watch's loop reading status "
                        "and data (%.0f)\n",
                        counter, trace, trace / three, three, trace / two, two);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The form keeps its port choice in the current folder.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("pinlamp-trace-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    registerAll();
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printFigures();

    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
    return 0;
}
