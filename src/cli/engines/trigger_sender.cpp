/*
 * Sends a plan of codes as alternating writes, a code and then its 0, against a fixed time grid.
 * nextDue says when the next write belongs and fire makes it, moving the state on; callers
 * alternate the two, as sendCodes does with a waiter in between. The grid starts when the first
 * code's write returns, so lateness doesn't build up from code to code.
 */
#include "cli/engines/trigger_sender.h"

#include <algorithm>

namespace pinlamp::cli {

// The port and the plan are held by reference and must outlive the sender.
CodeSender::CodeSender(ports::Port &port, const SendPlan &plan, Clock clock)
    : m_port(port), m_plan(plan), m_clock(std::move(clock))
{
}

std::int64_t CodeSender::gridPoint(std::uint64_t index) const
{
    return *m_start + static_cast<std::int64_t>(index) * m_plan.stepMicros();
}

std::int64_t CodeSender::lateMicros(const SentCode &code) const
{
    return m_start ? code.micros - gridPoint(code.index) : 0;
}

std::optional<std::int64_t> CodeSender::nextDue() const
{
    // Checked before the end of the plan, so the last code gets its 0 too.
    if (m_zeroNext)
        return m_lastCode + m_plan.widthMicros;
    if (m_index >= m_plan.total())
        return std::nullopt;
    if (!m_start)
        return m_clock();
    // With width 5000, gap 20000 and least gap 1000, a code due at 25000 but written at 46000 ends
    // at 51000. The next is due at max(50000, 52000) = 52000, and the one after is back on the
    // grid at 75000.
    return std::max(gridPoint(m_index), m_lastZero + m_plan.leastGapMicros());
}

bool CodeSender::fire()
{
    if (m_zeroNext) {
        // A failed write leaves the state as it was.
        if (!m_port.write(ports::Register::Data, 0))
            return false;
        m_lastZero = m_clock();
        m_zeroNext = false;
        return true;
    }
    if (m_index >= m_plan.total())
        return true;
    // The first code is never skipped, as it sets the grid. A skip writes nothing and needs no 0,
    // because the line is already at 0.
    if (m_plan.skipPassed && m_start && m_clock() >= gridPoint(m_index) + m_plan.widthMicros) {
        ++m_skipped;
        ++m_index;
        return true;
    }
    // The index runs over all repeats, and the remainder picks the code within the list.
    const std::uint8_t value = m_plan.codes[static_cast<std::size_t>(m_index % m_plan.codes.size())];
    if (!m_port.write(ports::Register::Data, value))
        return false;
    m_lastCode = m_clock();
    if (!m_start)
        m_start = m_lastCode;
    m_sent.push_back({value, static_cast<std::uint32_t>(m_index), m_lastCode});
    ++m_index;
    m_zeroNext = true;
    return true;
}

std::int64_t steadyMicros() { return ports::steadyClock().micros(); }

SendRun sendCodes(CodeSender &sender, DeadlineWaiter &waiter, const std::atomic<bool> *stop)
{
    SendRun run;
    while (const auto due = sender.nextDue()) {
        const DeadlineWaiter::Clock::time_point when{
            std::chrono::duration_cast<DeadlineWaiter::Clock::duration>(std::chrono::microseconds(*due))};
        if (!waiter.waitUntil(when, stop)) {
            run.stopped = true;
            break;
        }
        if (!sender.fire()) {
            run.portFailed = true;
            break;
        }
    }
    return run;
}

SendTiming sendTiming(const CodeSender &sender, std::int64_t lateMicros)
{
    SendTiming timing;
    for (const SentCode &code : sender.sent()) {
        const std::int64_t late = sender.lateMicros(code);
        if (late > lateMicros) {
            ++timing.late;
            timing.latestMicros = std::max(timing.latestMicros, late);
        }
    }
    const std::vector<SentCode> &sent = sender.sent();
    // Divides by grid places, so skipped codes don't stretch the mean: indexes 0 and 2 sent 50000
    // apart give 25000.
    if (sent.size() >= 2)
        timing.meanStepMicros = static_cast<double>(sent.back().micros - sent.front().micros) /
                                static_cast<double>(sent.back().index - sent.front().index);
    return timing;
}

} // namespace pinlamp::cli
