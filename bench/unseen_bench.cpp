// What a busy machine hides from a watch, and what the real-time mode gives
// back: the share of the time unseen and the longest unseen span, watching
// the virtual PC's counter as fast as the port allows, with and without the
// mode, the runs interleaved. Load the machine beside it to see the point:
//   for i in 1 2 3; do timeout 60 sh -c 'while :; do :; done' & done
//   unseen_bench [SECONDS_PER_RUN] [ROUNDS]
#include "bench_support.h"
#include "acquisition/acquisition.h"
#include "acquisition/realtime.h"
#include "cli/engines/watch_loop.h"
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"
#include "lptio/connection_port.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using pinlamp::bench::NullSink;
using pinlamp::bench::NullWriter;

using namespace pinlamp;

struct Round {
    double sharePercent = 0;
    std::int64_t longest = 0;
    std::uint64_t spans = 0;
    double samplesPerSecond = 0;
};

// One watch on its own thread, in the real-time mode or not.
Round watchOnce(double seconds, bool realtime, std::string &refusal)
{
    Round round;
    std::thread thread([&] {
        std::unique_ptr<acquisition::RealtimeMode> mode;
        if (realtime) {
            mode = acquisition::enterRealtime();
            if (!mode->entered())
                refusal = mode->result().refusal;
        }
        virtualpc::VirtualPc pc;
        std::string error;
        if (!virtualpc::configureScenario(pc, "counter", error)) {
            refusal = error;
            return;
        }
        pc.setRecording(false);
        TLptPortConnection connection(pc);
        ConnectionPort port(connection, pc, ports::PortId::lpt(1));
        NullWriter writer;
        NullSink sink;
        cli::WatchLimits limits;
        limits.durationMicros = static_cast<std::uint64_t>(seconds * 1e6);
        limits.realtime = mode && mode->entered();
        const std::atomic<bool> stop{false};
        const cli::WatchResult result =
            cli::watch(port, cli::watchedLines(false), writer, sink, limits, stop);
        round.sharePercent = result.elapsedMicros
                                 ? 100.0 * double(result.unseen.totalMicros) / double(result.elapsedMicros)
                                 : 0;
        round.longest = result.unseen.longestMicros;
        round.spans = result.unseen.spans;
        round.samplesPerSecond =
            result.elapsedMicros ? double(result.samples) * 1e6 / double(result.elapsedMicros) : 0;
    });
    thread.join();
    return round;
}

void report(const char *name, std::vector<Round> rounds)
{
    std::sort(rounds.begin(), rounds.end(),
              [](const Round &a, const Round &b) { return a.longest < b.longest; });
    double share = 0, rate = 0;
    std::uint64_t spans = 0;
    for (const Round &round : rounds) {
        share += round.sharePercent;
        rate += round.samplesPerSecond;
        spans += round.spans;
    }
    const double n = double(rounds.size());
    std::printf("%-22s unseen %6.3f %% of the time, %6.1f spans a run, longest %7lld us "
                "(median of the runs' longest %lld us), %.0f samples per second\n",
                name, share / n, double(spans) / n, static_cast<long long>(rounds.back().longest),
                static_cast<long long>(rounds[rounds.size() / 2].longest), rate / n);
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (seconds <= 0 || rounds < 1) {
        std::fprintf(stderr, "usage: unseen_bench [SECONDS_PER_RUN > 0] [ROUNDS >= 1]\n");
        return 2;
    }
    std::vector<Round> plain, realtime;
    std::string refusal;
    for (int i = 0; i < rounds; ++i) {
        plain.push_back(watchOnce(seconds, false, refusal));
        realtime.push_back(watchOnce(seconds, true, refusal));
    }
    std::printf("watch --virtual=counter, %d runs of %.1f s each way, interleaved:\n", rounds, seconds);
    report("as a normal thread:", plain);
    report("with --realtime:", realtime);
    if (!refusal.empty())
        std::printf("the real-time mode was refused: %s\n", refusal.c_str());
    return 0;
}
