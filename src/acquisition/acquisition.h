#pragma once

#include "acquisition/realtime.h"
#include "ports/clock.h"
#include "ports/port.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// How every instrument looks at a port: one read of the registers it needs
// at a time, each bracketed by the clock, paced or as fast as the port
// allows, until a limit; and the spans in which the port was not looked at
// for longer than the record can vouch for.
namespace pinlamp::acquisition {

// The registers a sample reads, as a set of these bits.
enum RegisterSet : unsigned { kStatus = 1u << 0, kData = 1u << 1, kControl = 1u << 2 };

// One look at the port. The read took place, for certain, between `before`
// and `after` (microseconds on the port's clock). A level that differs
// from the sample before changed after that sample's `before` and by this
// one's `after`: `edgeFrom` to `after` is the interval an edge is known in.
struct Sample {
    std::uint8_t status = 0;
    std::uint8_t data = 0;
    std::uint8_t control = 0;
    std::int64_t before = 0;
    std::int64_t after = 0;
    std::int64_t edgeFrom = 0; // the `before` of the sample before (its own for the first)
    std::int64_t afterNanos = 0; // `after` in nanoseconds on the same clock
    // An unseen span begins at this time (the end of the sample before),
    // or the unseen span that was open ended at it.
    std::optional<std::int64_t> unseenFrom;
    std::optional<std::int64_t> unseenTo;

    // The status register in bits 0 to 7, the data register in 8 to 15.
    std::uint16_t inputs() const { return static_cast<std::uint16_t>(status | (data << 8)); }
};

struct Span {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t length() const { return to - from; }
};

struct Limits {
    std::optional<std::int64_t> durationMicros; // from the first sample's start
    std::optional<std::uint64_t> samples;
    std::int64_t intervalMicros = 0; // 0: as fast as the port allows
    // In the real-time mode: a thread that spins gives the CPU back for a
    // moment now and then, before the kernel's throttling stops it for long.
    bool realtime = false;
};

enum class End { Running, Duration, Samples, Stopped, PortFailed, Caller };

// What was not seen over a run: the total and the longest of the unseen
// spans, how many there were, and the first of them: a run that is never
// let alone keeps its memory bounded.
struct UnseenSummary {
    static constexpr std::size_t kListed = 10000;
    std::int64_t totalMicros = 0;
    std::int64_t longestMicros = 0;
    std::uint64_t spans = 0;
    std::vector<Span> listed;
    void add(const Span &span);
    // Whether any part of `from` to `to` was unseen, among the listed
    // spans; true, to be safe, past them.
    bool overlaps(std::int64_t from, std::int64_t to) const;
};

// The resolution of a record sampled every `intervalMicros` (0: as fast as
// it goes): the larger of 100 us and two intervals. The port not read for
// longer than that is an unseen span.
std::int64_t resolutionMicros(std::int64_t intervalMicros);

class Acquisition {
public:
    // Reads `registers` of `port` (a set of RegisterSet bits) on `clock`,
    // which is the port's own unless a test says otherwise.
    Acquisition(ports::Port &port, unsigned registers, const Limits &limits,
                const std::atomic<bool> &stop);
    Acquisition(ports::Port &port, unsigned registers, const Limits &limits,
                const std::atomic<bool> &stop, ports::Clock &clock);

    // Takes the next sample, waiting for its tick when paced; false once a
    // limit is reached, the stop flag is seen or the port failed, and then
    // ever after: end() says which. A sample whose read ended after the
    // duration is not given.
    bool next(Sample &sample);
    // Ends the run for a reason of the caller's (its own limit, its output
    // gone).
    void finish() { if (m_end == End::Running) m_end = End::Caller; }
    End end() const { return m_end; }

    // The end of the record: the last sample's end, or the duration's end
    // when the run lasted it; the unseen span open then, or a tail beyond
    // the last sample longer than the resolution, is closed there and
    // returned. Once, after next() said false.
    std::int64_t close(std::optional<Span> &unseenTail);

    std::int64_t start() const { return m_start; }
    std::int64_t resolution() const { return m_resolution; }
    std::uint64_t samples() const { return m_samples; }
    std::int64_t lastAfter() const { return m_lastAfter; }
    const UnseenSummary &unseen() const { return m_unseen; }
    ports::Clock &clock() { return m_clock; }
    ports::Port &port() { return m_port; }

    // Sleeps until `micros` on the run's clock in slices that look at the
    // stop flag; false when a stop came first.
    bool sleepUntil(std::int64_t micros);
    // Called with the time between the slices of a paced run's sleeps;
    // returning false ends the run as finish() does.
    void whileAsleep(std::function<bool(std::int64_t now)> awake) { m_awake = std::move(awake); }
    // A time at which a sleep is cut short for the call above, when sooner
    // than its next slice; none to cut none.
    void wakeAt(std::optional<std::int64_t> micros) { m_wakeAt = micros; }

private:
    bool read(Sample &sample);
    // Ends the run for `end` unless it has ended already; false, for next().
    bool endAs(End end);

    ports::Port &m_port;
    ports::Clock &m_clock;
    Limits m_limits;
    const std::atomic<bool> &m_stop;
    ports::Access m_batch[3];
    std::size_t m_count = 0;
    std::size_t m_statusAt = 3, m_dataAt = 3, m_controlAt = 3;
    std::int64_t m_resolution;

    End m_end = End::Running;
    std::uint64_t m_samples = 0;
    std::int64_t m_start = 0;
    std::int64_t m_deadline = INT64_MAX;
    std::int64_t m_nextTick = 0;
    std::int64_t m_lastBefore = 0;
    std::int64_t m_lastAfter = 0;
    // The time stamp that the next sample's read starts after, when the
    // clock was read since the last sample ended (after a sleep).
    std::optional<std::int64_t> m_openFrom; // an unseen span open since
    UnseenSummary m_unseen;
    std::function<bool(std::int64_t)> m_awake;
    std::optional<SpinBudget> m_budget;
    std::optional<std::int64_t> m_wakeAt;
};

// Asks the system to wake this thread's sleeps when asked rather than late
// to merge wake-ups, where it lets a program ask.
void tightenTimerSlack();

} // namespace pinlamp::acquisition
