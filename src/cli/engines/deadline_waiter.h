#pragma once

#include "acquisition/realtime.h"
#include "ports/clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pinlamp::cli {

// Waits until an absolute time on a clock (the steady clock unless given):
// to a few microseconds where this machine lets a program keep time, and
// never worse than a bare sleep until the deadline where it does not.
//
// A wait sleeps until a margin before the deadline and spins (keeps a core
// busy) for the rest, which a spin keeps to the microsecond. The margin
// follows how late this machine's recent sleeps woke: the second latest of
// the last 64 (the latest until 64 are known), a quarter more, and 20 us;
// 200 us before the first sleep. A wait no longer than the margin is spun
// whole. Spinning stops where it does not help:
//  - a margin would pass 200 us: the sleeps wake so late that the spin
//    would cost more than it saves. The wait sleeps until the deadline
//    instead, as a bare sleep does.
//  - a spinning wait failed: its spin was held back (the clock jumped by
//    more than 50 us between two looks), or its sleep woke more than
//    200 us after the deadline. The processor is contended, and there a
//    thread that spins is worse off than one that only sleeps: the
//    scheduler counts the spins against it, and wakes it behind the
//    others, a time slice (milliseconds) late. The next 64 waits sleep
//    until their deadline; a failure within 1024 spinning waits of the one
//    before rests twice as many as the last (4096 at most), a rarer one 64
//    again. So under contention the waiter spins a few percent of the time
//    at most, and its lateness is a bare sleep's.
//    A thread with real-time priority is not charged for its spins, and
//    its failures (a virtual machine's pause, a driver's interrupt) rest
//    nothing: it sleeps close to each deadline and spins the margin left,
//    which is what keeps its time. Its margin follows the latest of the
//    last 64 sleeps rather than the second latest, and is at most 500 us:
//    where the sleeps wake later still, it spins 500 us, which keeps the
//    many that wake within them on time. One that spins on (waits shorter
//    than its margin, one after another) gives the CPU back for a moment
//    after each slice, as the acquisition does, so that the kernel's
//    throttling of real-time threads never stops it for long.
class DeadlineWaiter {
public:
    // Times as time points of this clock type, counting the nanoseconds of
    // the waiter's own clock (for the steady clock, the same thing).
    using Clock = std::chrono::steady_clock;

    explicit DeadlineWaiter(ports::Clock &clock = ports::steadyClock());

    // The time now on the waiter's clock.
    Clock::time_point now();

    // False when `stop` was raised before the deadline (checked at least
    // every 50 ms while sleeping).
    bool waitUntil(Clock::time_point deadline, const std::atomic<bool> *stop = nullptr);

    // The spin at the end of the next wait: 0 when it sleeps until the
    // deadline.
    std::chrono::nanoseconds margin() const;

    // How the waits went: how many there were, how many of them spun, and
    // how many spinning waits failed.
    struct Counts {
        std::uint64_t waits = 0;
        std::uint64_t spun = 0;
        std::uint64_t spinsFailed = 0;
    };
    const Counts &counts() const { return m_counts; }

    ports::Clock &clock() { return m_clock; }

private:
    void noteLateness(std::int64_t lateNanos);
    void noteSpinning(bool failed);

    ports::Clock &m_clock;
    std::int64_t m_margin;       // nanoseconds; 0 while the sleeps wake too late
    std::uint32_t m_resting = 0; // waits left that sleep to the deadline after a failure
    std::uint32_t m_rest;        // the waits the last failure sent to rest
    std::uint64_t m_sinceFailure; // spinning waits since the last failure
    std::array<std::int64_t, 64> m_lateness{};
    bool m_realtime = false;
    std::optional<acquisition::SpinBudget> m_budget; // made once in the real-time mode
    std::size_t m_noted = 0;
    Counts m_counts;
};

} // namespace pinlamp::cli
