#pragma once

#include "cli/engines/watch_loop.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace pinlamp::cli {

// Shortest, longest and mean of a run of durations in microseconds.
struct Spread {
    std::uint64_t count = 0;
    std::uint64_t min = 0;
    std::uint64_t max = 0;
    long double sum = 0;

    void add(std::uint64_t micros)
    {
        min = count == 0 ? micros : std::min(min, micros);
        max = std::max(max, micros);
        sum += micros;
        ++count;
    }
    double mean() const { return count ? static_cast<double>(sum / count) : 0.0; }
};

// What one line did over a count: its edges, the periods from one rising
// edge to the next, and how long it stayed high and low between edges.
// Only periods and widths seen whole are measured: none with an unseen
// span inside, or whose edge came out of one. Each edge is timed by the end
// of the read that saw it, and was known to lie within `uncertaintyMicros`
// before that (the widest of the measured edges').
struct EdgeStats {
    std::uint64_t rising = 0;
    std::uint64_t falling = 0;
    Spread period;
    Spread high;
    Spread low;
    std::uint64_t uncertaintyMicros = 0;

    // From the mean of the periods seen whole; none without one.
    std::optional<double> rateHz() const;
};

// The port's interrupts, counted beside the samples (on Ack, where the
// system can count them).
class InterruptCounter {
public:
    virtual ~InterruptCounter() = default;
    // Adds what arrived since the last call, without waiting; false on a
    // failure.
    virtual bool take(std::uint64_t &count) = 0;
};

// The interrupts that an open port counts.
class PortInterrupts : public InterruptCounter {
public:
    explicit PortInterrupts(ports::Port &port) : m_port(port) {}
    bool take(std::uint64_t &count) override
    {
        return m_port.waitInterrupts(std::chrono::microseconds(0), count);
    }

private:
    ports::Port &m_port;
};

struct CountLimits {
    std::optional<std::uint64_t> durationMicros;
    std::optional<std::uint64_t> samples;
    bool realtime = false; // the thread is in the real-time mode
};

struct CountResult {
    std::vector<EdgeStats> lines; // in the order given
    std::uint64_t samples = 0;
    std::uint64_t elapsedMicros = 0;
    // The longest time between the start of one read and the end of the
    // next: a pulse shorter than that may have come and gone unseen.
    std::uint64_t longestGapMicros = 0;
    // The spans the port went unread for longer than the resolution.
    acquisition::UnseenSummary unseen;
    std::int64_t resolutionMicros = 0;
    std::int64_t start = 0; // the acquisition's, that the spans are timed from
    std::uint64_t interrupts = 0;
    bool portFailed = false;
    bool interruptsFailed = false;
};

// Samples as fast as the port allows until a limit, the stop flag or a
// port failure, and counts the edges of each line, each timed by the end
// of the read that saw it.
// With `interrupts`, takes their count every so many samples and at the end.
CountResult countEdges(ports::Port &port, const std::vector<const Line *> &lines,
                       const CountLimits &limits, const std::atomic<bool> &stop,
                       InterruptCounter *interrupts = nullptr);
CountResult countEdges(acquisition::Acquisition &acquisition, const std::vector<const Line *> &lines,
                       InterruptCounter *interrupts = nullptr);

} // namespace pinlamp::cli
