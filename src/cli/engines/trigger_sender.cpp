#include "cli/engines/trigger_sender.h"

#include <algorithm>

namespace pinlamp::cli {

CodeSender::CodeSender(ports::Port &port, const SendPlan &plan, Clock clock)
    : m_port(port), m_plan(plan), m_clock(std::move(clock))
{
}

std::optional<std::int64_t> CodeSender::nextDue() const
{
    if (m_zeroNext)
        return m_lastCode + m_plan.widthMicros;
    if (m_index >= m_plan.total())
        return std::nullopt;
    if (!m_start)
        return m_clock();
    const std::int64_t slot =
        *m_start + static_cast<std::int64_t>(m_index) * (m_plan.widthMicros + m_plan.gapMicros);
    return std::max(slot, m_lastZero + m_plan.gapMicros);
}

bool CodeSender::fire()
{
    if (m_zeroNext) {
        if (!m_port.write(ports::Register::Data, 0))
            return false;
        m_lastZero = m_clock();
        m_zeroNext = false;
        return true;
    }
    if (m_index >= m_plan.total())
        return true;
    const std::uint8_t value = m_plan.codes[static_cast<std::size_t>(m_index % m_plan.codes.size())];
    if (!m_start)
        m_start = m_clock();
    if (!m_port.write(ports::Register::Data, value))
        return false;
    m_lastCode = m_clock();
    m_sent.push_back({value, m_lastCode});
    ++m_index;
    m_zeroNext = true;
    return true;
}

std::int64_t steadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               DeadlineWaiter::Clock::now().time_since_epoch())
        .count();
}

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

} // namespace pinlamp::cli
