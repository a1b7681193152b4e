#pragma once

#include "ports/port.h"
#include "tester/trace/sample_ring.h"

#include <atomic>
#include <memory>
#include <thread>

namespace pinlamp::trace {

// How often the trace looks at the port.
enum class Rate { Fastest, Hz100k, Hz10k, Hz1k };

// Microseconds between two samples at a rate; 0 for as fast as the port
// allows.
std::int64_t intervalMicros(Rate rate);

// Samples the port's three registers on a thread of its own, each read
// timed by the clock before and after it, and hands every sample to the
// ring. When the port fails the thread ends and failed() says so. The
// thread never waits long at a time, so stop() returns at once.
class TraceSampler {
public:
    TraceSampler(std::unique_ptr<ports::Port> port, SampleRing &ring);
    ~TraceSampler();
    TraceSampler(const TraceSampler &) = delete;
    TraceSampler &operator=(const TraceSampler &) = delete;

    void start(Rate rate);
    void stop();
    bool running() const { return m_thread.joinable(); }
    bool failed() const { return m_failed.load(std::memory_order_acquire); }

private:
    void run(std::int64_t interval);

    std::unique_ptr<ports::Port> m_port;
    SampleRing &m_ring;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
};

} // namespace pinlamp::trace
