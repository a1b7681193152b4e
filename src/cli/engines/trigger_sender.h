#pragma once

#include "cli/engines/deadline_waiter.h"
#include "ports/port.h"

#include <algorithm>
#include <atomic>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pinlamp::cli {

// What `send` puts on the data lines: each code for `widthMicros`, then 0
// for `gapMicros`, the whole list `repeat` times. After a late code the
// gaps may shorten to `minGapMicros` (the smaller of 1 ms and the gap
// when not given) until the codes are back on their grid. With
// `skipPassed`, a code too late for any of its width is skipped (`send`);
// without, it is written however late (`triggers --from`, which measures
// each code's way to the other port, late or not).
struct SendPlan {
    std::vector<std::uint8_t> codes;
    std::int64_t widthMicros = 5000;
    std::int64_t gapMicros = 20000;
    std::optional<std::int64_t> minGapMicros;
    std::uint64_t repeat = 1;
    bool skipPassed = false;

    std::uint64_t total() const { return codes.size() * repeat; }
    std::int64_t stepMicros() const { return widthMicros + gapMicros; }
    std::int64_t leastGapMicros() const
    {
        return minGapMicros ? *minGapMicros : std::min<std::int64_t>(1000, gapMicros);
    }
};

// A code written, at the time its write returned; `index` is its place in
// the plan, from 0, skipped codes counted.
struct SentCode {
    std::uint8_t value = 0;
    std::uint32_t index = 0;
    std::int64_t micros = 0;
};

// Writes a plan to a port's data register one write at a time, when its
// caller finds the next one due: `send` waits for it, and `triggers --from`
// looks between two samples of the other port.
//
// Each code is due on its grid point: the first code's write, then one
// step of width plus gap after another. Its 0 follows its write by the
// width. A code that came late (the program held back) makes the gap after
// it shorter, and the ones after that too, but never shorter than the
// plan's least gap, until the codes are on their grid again: one late code
// does not make every later one late. When the plan says so, a code whose
// whole width on the grid has passed before it could be written is not
// written at all, and counted as skipped.
class CodeSender {
public:
    using Clock = std::function<std::int64_t()>;

    CodeSender(ports::Port &port, const SendPlan &plan, Clock clock);

    // When the next write is due on the clock; nothing when all is sent.
    std::optional<std::int64_t> nextDue() const;
    // Makes the next write, or skips a code too late to write; false when
    // the port failed.
    bool fire();
    const std::vector<SentCode> &sent() const { return m_sent; }
    std::uint64_t skipped() const { return m_skipped; }
    // How long after its grid point a code's write returned.
    std::int64_t lateMicros(const SentCode &code) const;

private:
    std::int64_t gridPoint(std::uint64_t index) const;

    ports::Port &m_port;
    const SendPlan &m_plan;
    Clock m_clock;
    std::uint64_t m_index = 0; // the code the next write is of
    bool m_zeroNext = false;
    std::optional<std::int64_t> m_start;
    std::int64_t m_lastCode = 0;
    std::int64_t m_lastZero = 0;
    std::uint64_t m_skipped = 0;
    std::vector<SentCode> m_sent;
};

// The steady clock in microseconds: the one a `DeadlineWaiter` made without
// a clock waits on.
std::int64_t steadyMicros();

struct SendRun {
    bool portFailed = false;
    bool stopped = false; // by the stop flag, before the last write
};

// Makes each write of the sender when it is due, waiting in between, until
// all are made, the port fails or `stop` is raised. The sender's clock must
// be the waiter's, in microseconds.
SendRun sendCodes(CodeSender &sender, DeadlineWaiter &waiter, const std::atomic<bool> *stop);

// How a send kept its plan, over the codes it sent: how many were late by
// more than `lateMicros` (the latest, and by how much), and the mean step
// from the first to the last.
struct SendTiming {
    std::uint64_t late = 0;
    std::int64_t latestMicros = 0;
    std::optional<double> meanStepMicros; // from two codes sent
};
SendTiming sendTiming(const CodeSender &sender, std::int64_t lateMicros);

} // namespace pinlamp::cli
