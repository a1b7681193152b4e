/*
 * Runs an acquisition of the port's registers on a worker thread and copies each reading into the
 * ring given at construction. start() launches run() at the chosen interval; stop() raises the
 * flag the acquisition was given and joins. The failure flag is set only when the port ended the
 * run, so an ordinary stop leaves it clear.
 */
#include "tester/trace/trace_sampler.h"

#include "acquisition/acquisition.h"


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

TraceSampler::TraceSampler(std::unique_ptr<ports::Port> port, SampleRing &ring)
    : m_port(std::move(port)), m_ring(ring)
{
}

TraceSampler::~TraceSampler() { stop(); }

void TraceSampler::start(Rate rate)
{
    // Assigning over a joinable std::thread would terminate the program.
    stop();
    m_stop.store(false, std::memory_order_relaxed);
    m_failed.store(false, std::memory_order_relaxed);
    m_thread = std::thread([this, interval = intervalMicros(rate)] { run(interval); });
}

void TraceSampler::stop()
{
    // A thread that ended by itself is still joinable, so running() stays true after a failure
    // until this join.
    if (!m_thread.joinable())
        return;
    m_stop.store(true, std::memory_order_release);
    m_thread.join();
}

void TraceSampler::run(std::int64_t interval)
{
    acquisition::tightenTimerSlack();
    acquisition::Limits limits;
    limits.intervalMicros = interval;
    acquisition::Acquisition taken(
        *m_port, acquisition::kData | acquisition::kStatus | acquisition::kControl, limits, m_stop);
    acquisition::Sample read;
    while (taken.next(read)) {
        Sample sample;
        sample.micros = read.after;
        sample.before = read.before;
        sample.data = read.data;
        sample.status = read.status;
        sample.control = read.control;
        m_ring.push(sample);
    }
    if (taken.end() == acquisition::End::PortFailed)
        m_failed.store(true, std::memory_order_release);
}

} // namespace pinlamp::trace
