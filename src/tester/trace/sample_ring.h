#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pinlamp::trace {

// One look at the port: its three registers as read, and when: the read
// ended by `micros` and began after `before`.
struct Sample {
    std::int64_t micros = 0;
    std::int64_t before = 0;
    std::uint8_t data = 0;
    std::uint8_t status = 0;
    std::uint8_t control = 0;
};

// Hands samples from the sampling thread to the window: one writer, one
// reader, no lock. The writer never waits: when the window has fallen a
// whole ring behind, a sample is dropped and counted, so that a slow
// repaint can make the picture late but never stall the sampling.
class SampleRing {
public:
    // Rounded up to a power of two.
    explicit SampleRing(std::size_t capacity);

    // Writer side.
    bool push(const Sample &sample);

    // Reader side: takes up to `room` samples in order; returns how many.
    std::size_t drain(Sample *out, std::size_t room);
    // Samples the writer could not place since the start.
    std::uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<Sample[]> m_slots;
    std::size_t m_mask;
    // Each index on a line of its own, so that the two threads do not
    // fight over one cache line.
    alignas(64) std::atomic<std::size_t> m_head{0}; // next to write
    alignas(64) std::atomic<std::size_t> m_tail{0}; // next to read
    alignas(64) std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace pinlamp::trace
