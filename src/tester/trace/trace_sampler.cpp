#include "tester/trace/trace_sampler.h"

#include "acquisition/acquisition.h"

#include <chrono>

namespace pinlamp::trace {

std::int64_t intervalMicros(Rate rate)
{
    switch (rate) {
    case Rate::Fastest: return 0;
    case Rate::Hz100k: return 10;
    case Rate::Hz10k: return 100;
    case Rate::Hz1k: return 1000;
    }
    return 0;
}

TraceSampler::TraceSampler(Read read, SampleRing &ring) : m_read(std::move(read)), m_ring(ring) {}

TraceSampler::~TraceSampler() { stop(); }

void TraceSampler::start(Rate rate)
{
    stop();
    m_stop.store(false, std::memory_order_relaxed);
    m_failed.store(false, std::memory_order_relaxed);
    m_thread = std::thread([this, interval = intervalMicros(rate)] { run(interval); });
}

void TraceSampler::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.store(true, std::memory_order_release);
    m_thread.join();
}

void TraceSampler::run(std::int64_t interval)
{
    using Clock = std::chrono::steady_clock;
    // Intervals this long are slept: the thread then costs next to nothing
    // and, as a sleeper, is run at once when it wakes on a busy machine.
    // Shorter ones are spun, since a sleep would overshoot them.
    constexpr std::int64_t kSleptFrom = 50;
    acquisition::tightenTimerSlack();
    auto next = Clock::now();
    while (!m_stop.load(std::memory_order_acquire)) {
        Sample sample;
        if (!m_read(sample)) {
            m_failed.store(true, std::memory_order_release);
            return;
        }
        m_ring.push(sample);
        if (interval == 0)
            continue;
        next += std::chrono::microseconds(interval);
        if (next < Clock::now()) {
            // Behind (a busy machine): take up the rate from here rather
            // than sample in a burst to catch up.
            next = Clock::now();
            continue;
        }
        // A millisecond at most at a time, so that a stop is seen at once.
        for (auto now = Clock::now(); now < next && !m_stop.load(std::memory_order_relaxed);
             now = Clock::now()) {
            if (interval >= kSleptFrom)
                std::this_thread::sleep_until(std::min(next, now + std::chrono::milliseconds(1)));
        }
    }
}

} // namespace pinlamp::trace
