// How closely `pulse --period 1ms` keeps its period on the virtual PC: the
// mean and 99th-percentile error of the achieved period, the worst, and the
// processor time the waiting cost (a share of one core over the run).
//   pulse_bench [COUNT] [PERIOD_US]
#include "cli/engines/deadline_waiter.h"
#include "cli/engines/generators.h"
#include "lptio/connection_port.h"
#include "homes/virtual/virtual_pc.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// Drives one pulse train on pin 1 through a port built on the demo virtual PC, then sets the
// timing the run itself gathered beside processor and wall time taken around it. The waiter is
// made here and lent to the run, so that its spin margin can still be read afterwards.
int main(int argc, char *argv[])
{
    using namespace std::chrono;
    const long count = argc > 1 ? std::atol(argv[1]) : 5000;
    const long periodUs = argc > 2 ? std::atol(argv[2]) : 1000;
    // Text that is not a number becomes 0 in atol and is refused here too; a period of 1 would
    // print a width of 0.
    if (count < 2 || periodUs < 2) {
        std::fprintf(stderr, "usage: pulse_bench [COUNT >= 2] [PERIOD_US >= 2]\n");
        return 2;
    }

    pinlamp::virtualpc::VirtualPc pc;
    pinlamp::virtualpc::VirtualPc::configureDemo(pc);
    // Keeping no record lets a large COUNT run without memory growing with it.
    pc.setRecording(false);
    pinlamp::TLptPortConnection connection(pc);
    pinlamp::ConnectionPort port(connection, pc, pinlamp::ports::PortId::lpt(1));
    pinlamp::cli::DeadlineWaiter waiter;
    pinlamp::cli::PulseOptions options;
    options.pin = 1;
    options.period = microseconds(periodUs);
    options.width = options.period / 2;
    options.count = static_cast<std::uint64_t>(count);

    // Processor time covers the whole process, port accesses included, and its readings enclose
    // the wall clock's.
    const std::clock_t cpu0 = std::clock();
    const auto wall0 = steady_clock::now();
    const pinlamp::cli::GeneratorRun run = pinlamp::cli::runPulse(port, options, waiter);
    const double wall = duration<double>(steady_clock::now() - wall0).count();
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;

    const auto &timing = run.timing;
    const double target = static_cast<double>(timing.target().count());
    const double mean = static_cast<double>(timing.mean().count());
    std::printf("pulse --period %ldus --width %ldus, %lu periods on the virtual PC\n", periodUs,
                periodUs / 2, static_cast<unsigned long>(timing.count()));
    // The sign shows direction: a mean of 1001000 ns against a 1000000 ns target prints +0.1000%.
    std::printf("  mean period %.3f us: error %+.4f%% (goal within 1%%)\n", mean / 1e3,
                100.0 * (mean - target) / target);
    std::printf("  99th-percentile error %.0f us (goal within 50 us), worst %.1f us\n",
                static_cast<double>(timing.errorPercentile(0.99).count()) / 1e3,
                static_cast<double>(timing.worstError().count()) / 1e3);
    std::printf("  %lu periods dropped when the system held the program back\n",
                static_cast<unsigned long>(run.missed));
    std::printf("  processor time %.1f%% of one core; spin margin at the end %.1f us\n",
                100.0 * cpu / wall, static_cast<double>(waiter.margin().count()) / 1e3);
    // Missed timing goals do not change the exit status; only run.restored does.
    return run.restored ? 0 : 1;
}
