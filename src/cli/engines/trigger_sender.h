#pragma once

#include "cli/engines/deadline_waiter.h"
#include "ports/port.h"

#include <atomic>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pinlamp::cli {

// What `send` puts on the data lines: each code for `widthMicros`, then 0
// for `gapMicros`, the whole list `repeat` times.
struct SendPlan {
    std::vector<std::uint8_t> codes;
    std::int64_t widthMicros = 5000;
    std::int64_t gapMicros = 20000;
    std::uint64_t repeat = 1;

    std::uint64_t total() const { return codes.size() * repeat; }
};

// A code written, at the time its write returned.
struct SentCode {
    std::uint8_t value = 0;
    std::int64_t micros = 0;
};

// Writes a plan to a port's data register one write at a time, when its
// caller finds the next one due: `send` waits for it, and `triggers --from`
// looks between two samples of the other port. The codes start on a grid
// of width plus gap from the first write; each 0 follows its code's write
// by the width, and a late code never shortens the gap before it.
class CodeSender {
public:
    using Clock = std::function<std::int64_t()>;

    CodeSender(ports::Port &port, const SendPlan &plan, Clock clock);

    // When the next write is due on the clock; nothing when all is sent.
    std::optional<std::int64_t> nextDue() const;
    // Makes the next write; false when the port failed.
    bool fire();
    const std::vector<SentCode> &sent() const { return m_sent; }

private:
    ports::Port &m_port;
    const SendPlan &m_plan;
    Clock m_clock;
    std::uint64_t m_index = 0; // the code the next write is of
    bool m_zeroNext = false;
    std::optional<std::int64_t> m_start;
    std::int64_t m_lastCode = 0;
    std::int64_t m_lastZero = 0;
    std::vector<SentCode> m_sent;
};

// The steady clock in microseconds: the one `DeadlineWaiter` waits on.
std::int64_t steadyMicros();

struct SendRun {
    bool portFailed = false;
    bool stopped = false; // by the stop flag, before the last write
};

// Makes each write of the sender when it is due, waiting in between, until
// all are made, the port fails or `stop` is raised. The sender's clock must
// be steadyMicros.
SendRun sendCodes(CodeSender &sender, DeadlineWaiter &waiter, const std::atomic<bool> *stop);

} // namespace pinlamp::cli
