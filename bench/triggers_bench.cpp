// What receiving and sending trigger codes cost on the virtual PC:
//  - the receiving loop's samples per second on LPT1's data lines, against
//    watch's on the same port (data lines as inputs) in the same run, the
//    runs interleaved, medians of each;
//  - the sampling uncertainty of the codes' onsets at that rate (a code
//    every 10 ms from the codes device);
//  - the processor time of `send` (a share of one core over the run) at
//    its default timing and at a fast sweep.
//   triggers_bench [SECONDS_PER_RUN]
#include "bench_support.h"
#include "cli/engines/trigger_receiver.h"
#include "acquisition/acquisition.h"
#include "cli/engines/trigger_sender.h"
#include "cli/engines/watch_loop.h"
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"
#include "lptio/connection_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using pinlamp::bench::NullSink;
using pinlamp::bench::NullWriter;

using namespace pinlamp;
using namespace pinlamp::cli;

// Takes a copy, so the caller's list keeps its order. The list must not be empty. Five runs give
// the third smallest value; an even count gives the upper of the two middle ones, not their mean.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A virtual PC with LPT1 open on it. Members are destroyed in reverse order, so the port and then
// the connection go before the PC they were built on; keep pc declared first.
struct Bench {
    virtualpc::VirtualPc pc;
    std::unique_ptr<TLptPortConnection> connection;
    std::unique_ptr<ConnectionPort> port;

    explicit Bench(const std::string &scenario)
    {
        std::string error;
        // The scenario is set up before the connection is made. A refused scenario ends the whole
        // program with status 1, so a Bench that exists has its port.
        if (!virtualpc::configureScenario(pc, scenario, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        pc.setRecording(false);
        connection = std::make_unique<TLptPortConnection>(pc);
        port = std::make_unique<ConnectionPort>(*connection, pc, ports::PortId::lpt(1));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    // atof gives 0 for text that is not a number, so that ends here too.
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: triggers_bench [SECONDS_PER_RUN > 0]\n");
        return 2;
    }
    const auto micros = static_cast<std::int64_t>(seconds * 1e6);

    // A code every 10 ms, 2 ms wide, for the whole of every run.
    const auto file = std::filesystem::temp_directory_path() / "pinlamp_triggers_bench.csv";
    {
        // The block closes the stream, so the rows are on disk before the scenario below is given
        // the path.
        std::ofstream out(file);
        out << "time_us,code\n";
        // Ten runs of the given length follow, so 40 lengths leave ample room for the time between
        // them. The codes go 1 to 255 and round again, never 0, which is the value that ends each
        // code: t = 2540000 gives 255 and t = 2550000 gives 1.
        for (std::int64_t t = 0; t < 40 * micros; t += 10000)
            out << t << "," << (1 + (t / 10000) % 255) << "\n" << t + 2000 << ",0\n";
    }
    Bench bench("no-plug,codes:" + file.string());
    // Bit 5 of the control register turns the data lines to inputs. It is set once and serves both
    // loops.
    bench.port->write(ports::Register::Control, 0x20);

    std::vector<double> watchRates, receiveRates, uncertainties;
    std::int64_t worstUncertainty = 0;
    // Nothing sets this, so each run ends by its duration alone.
    const std::atomic<bool> stop{false};
    // Taking turns lets a slow spell of the machine fall on both loops rather than on one.
    for (int round = 0; round < 5; ++round) {
        {
            NullSink sink;
            const auto writer = makeTraceWriter(TraceFormat::Text, sink, "bench");
            WatchLimits limits;
            limits.durationMicros = static_cast<std::uint64_t>(micros);
            const WatchResult result = watch(*bench.port, watchedLines(true), *writer, sink, limits, stop);
            // Samples over the time really taken, not the time asked for: 300000 samples in
            // 1500000 us are 200000 a second. The floor of 1 keeps a zero time from dividing.
            watchRates.push_back(static_cast<double>(result.samples) * 1e6 /
                                 static_cast<double>(std::max<std::uint64_t>(1, result.elapsedMicros)));
        }
        {
            // A new detector each round, so its sample count and codes belong to this run alone.
            CodeDetector detector({});
            ReceiveLimits limits;
            limits.durationMicros = micros;
            const ReceiveResult result = receiveCodes(*bench.port, detector, limits, stop);
            receiveRates.push_back(static_cast<double>(detector.samples()) * 1e6 /
                                   static_cast<double>(std::max<std::int64_t>(1, result.elapsedMicros)));
            for (const TriggerCode &code : detector.codes()) {
                // Codes with this flag count neither in the percentiles nor in the worst case.
                if (code.flags & kFlagAtStart)
                    continue;
                uncertainties.push_back(static_cast<double>(code.onsetUncertaintyMicros));
                worstUncertainty = std::max(worstUncertainty, code.onsetUncertaintyMicros);
            }
        }
    }
    std::filesystem::remove(file);
    const double watchRate = median(watchRates);
    const double receiveRate = median(receiveRates);
    std::printf("receiving loop on the virtual PC, 5 interleaved runs of %.1f s each\n", seconds);
    std::printf("  watch (status and data): %.0f samples/s; triggers (data): %.0f samples/s; "
                "ratio %.2f (goal at least 0.9)\n",
                watchRate, receiveRate, receiveRate / watchRate);
    // Without codes there is nothing to index, so the line is left out. With 500 codes the median
    // is entry 250 and p99 entry 495 of the sorted list.
    if (!uncertainties.empty()) {
        std::sort(uncertainties.begin(), uncertainties.end());
        std::printf("  onset uncertainty over %zu codes: median %.0f us, p99 %.0f us, worst %lld us\n",
                    uncertainties.size(), uncertainties[uncertainties.size() / 2],
                    uncertainties[std::min(uncertainties.size() - 1, uncertainties.size() * 99 / 100)],
                    static_cast<long long>(worstUncertainty));
    }

    // Sending: processor time over wall time.
    struct Timing {
        const char *name;
        std::int64_t width, gap;
    };
    for (const Timing &timing : {Timing{"--width 5ms --gap 20ms (the default)", 5000, 20000},
                                 Timing{"--width 2ms --gap 3ms", 2000, 3000}}) {
        // A new PC and port for each timing, so the second starts from the same state as the
        // first.
        Bench sender("no-plug");
        SendPlan plan;
        // The counter is an int because an eight-bit one would wrap from 255 to 0 and never end
        // the loop.
        for (int code = 1; code <= 255; ++code)
            plan.codes.push_back(static_cast<std::uint8_t>(code));
        plan.widthMicros = timing.width;
        plan.gapMicros = timing.gap;
        // Enough codes for twice the run length: at 1 s the default timing makes 2000000 / 25000 =
        // 80 codes. The fast sweep would make 400, but the resize below caps it at 255, about 1.3
        // s of sending. At least two codes are sent however short the run.
        const auto total = static_cast<std::uint64_t>(2.0 * seconds * 1e6 /
                                                      static_cast<double>(timing.width + timing.gap));
        plan.codes.resize(std::min<std::size_t>(plan.codes.size(), std::max<std::uint64_t>(total, 2)));
        CodeSender codeSender(*sender.port, plan, steadyMicros);
        DeadlineWaiter waiter;
        // Timer slack belongs to a thread, so it is set on the one that then sends, and before the
        // clocks start.
        acquisition::tightenTimerSlack();
        // std::clock counts the processor time of the whole process. Both clocks are read after
        // the setup, so building the PC and the plan is not charged to sending.
        const std::clock_t cpu0 = std::clock();
        const auto wall0 = std::chrono::steady_clock::now();
        sendCodes(codeSender, waiter, nullptr);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // Turned into seconds to match the wall time: 0.1 s of processor time in a 2 s send prints
        // as 5.0%.
        const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        std::printf("send %s: %zu codes in %.2f s, processor time %.1f%% of one core "
                    "(spin margin at the end %.0f us)\n",
                    timing.name, codeSender.sent().size(), wall, 100.0 * cpu / wall,
                    static_cast<double>(waiter.margin().count()) / 1e3);
    }
    return 0;
}
