#pragma once

#include "cli/engines/deadline_waiter.h"
#include "cli/formats/text.h"
#include "ports/clock.h"
#include "ports/port.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace pinlamp::cli {

// Durations up to 20 ms to a tenth of a microsecond, and the longest
// exactly, in constant memory however long a run is.
class LatencyStats {
public:
    LatencyStats();
    void add(Nanoseconds duration);

    std::uint64_t count() const { return m_count; }
    // The duration that `fraction` of them stay within, in microseconds,
    // cut to a tenth of a microsecond; the longest beyond 20 ms.
    double percentileMicros(double fraction) const;
    double maxMicros() const { return static_cast<double>(m_longest.count()) / 1000.0; }
    Nanoseconds longest() const { return m_longest; }

    // How many fall in each of the ranges from kHistogramEdges[i] to the
    // next edge (the last one open above).
    std::vector<std::uint64_t> histogram() const;

private:
    static constexpr std::size_t kBins = 200000; // 100 ns each
    std::vector<std::uint32_t> m_bins;
    std::uint64_t m_beyond = 0;
    std::uint64_t m_count = 0;
    Nanoseconds m_longest{0};
};

// The histogram's ranges, in microseconds: 0 to 1, 1 to 2, 2 to 5, ...,
// 10000 and more.
inline constexpr std::array<double, 14> kHistogramEdges{0,   1,   2,    5,    10,   20,   50,
                                                        100, 200, 500, 1000, 2000, 5000, 10000};

// The loopback plug's wire from DATA 0 (pin 2) to Error (pin 15).
inline constexpr std::uint8_t kLoopbackDataBit = 0x01;
inline constexpr std::uint8_t kLoopbackStatusBit = 0x08;

// How a latency run waits for each of its times, in nanoseconds on the
// port's clock: the generators' waiter, or a test's script.
class LatencyWaits {
public:
    virtual ~LatencyWaits() = default;
    // False when the stop came first.
    virtual bool until(std::int64_t nanos, const std::atomic<bool> *stop) = 0;
};

class WaiterWaits : public LatencyWaits {
public:
    explicit WaiterWaits(ports::Clock &clock) : m_waiter(clock) {}
    bool until(std::int64_t nanos, const std::atomic<bool> *stop) override
    {
        return m_waiter.waitUntil(DeadlineWaiter::Clock::time_point(Nanoseconds(nanos)), stop);
    }

private:
    DeadlineWaiter m_waiter;
};

struct LatencyOptions {
    Nanoseconds period{std::chrono::milliseconds(1)};
    Nanoseconds duration{std::chrono::seconds(10)};
    bool loopback = false;
    bool makeOutputs = false; // the data lines were inputs, and the user said yes
    const std::atomic<bool> *stop = nullptr;
};

struct LatencyRun {
    LatencyStats lateness; // how late each wake-up came after its time
    LatencyStats write;    // how long each write of the data register took
    LatencyStats readback; // from a write's start until its level read back
    // How long the run went on: the duration asked for, or less when a
    // stop or a failure ended it early.
    Nanoseconds elapsed{0};
    std::uint64_t wakeups = 0;
    std::uint64_t skipped = 0;      // times lost to a hold-up longer than a period
    std::uint64_t unanswered = 0;   // writes whose level never read back
    // Writes whose level was not watched for it without a break longer
    // than a readback can be timed to (the system held the program back):
    // neither timed nor counted as unanswered.
    std::uint64_t untimed = 0;
    bool portLost = false;
    bool stopped = false;
    bool restored = false;
};

// What a run says of the PC against a limit: every wake-up within it, one
// beyond it, not known (stopped before its end with none beyond yet: the
// time it did not measure could hold a late one), or nothing measured.
enum class LatencyVerdict { Within, Beyond, Unknown, NothingMeasured };
LatencyVerdict latencyVerdict(const LatencyRun &run, Nanoseconds limit);

// Wakes every period for the duration and writes the data register: the
// value it holds, or with the loopback DATA 0 flipped, timing the level's
// way back to Error. Puts the data back as found, and control too when it
// made the data lines outputs. Times are read from `clock` (the port's own
// unless a test says otherwise), and the waits are made by `waits`.
LatencyRun measureLatency(ports::Port &port, const LatencyOptions &options, ports::Clock &clock,
                          LatencyWaits &waits);

} // namespace pinlamp::cli
