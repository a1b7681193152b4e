/*
 * Passes samples between two threads through a circular buffer: push() fills a slot and then
 * publishes it by a release store of m_head, and drain() copies slots out and then frees them by a
 * release store of m_tail.
 */
#include "tester/trace/sample_ring.h"

#include <algorithm>
#include <bit>

namespace pinlamp::trace {

SampleRing::SampleRing(std::size_t capacity)
    : m_slots(new Sample[std::bit_ceil(std::max<std::size_t>(capacity, 2))]),
      m_mask(std::bit_ceil(std::max<std::size_t>(capacity, 2)) - 1)
{
}

bool SampleRing::push(const Sample &sample)
{
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    // The indices grow without being masked: with 4 slots m_mask is 3, and a difference of 4 means
    // full. Unsigned wrap-around keeps the difference right.
    if (head - m_tail.load(std::memory_order_acquire) > m_mask) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    m_slots[head & m_mask] = sample;
    m_head.store(head + 1, std::memory_order_release);
    return true;
}

std::size_t SampleRing::drain(Sample *out, std::size_t room)
{
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t count =
        std::min(room, m_head.load(std::memory_order_acquire) - tail);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = m_slots[(tail + i) & m_mask];
    m_tail.store(tail + count, std::memory_order_release);
    return count;
}

} // namespace pinlamp::trace
