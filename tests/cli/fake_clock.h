#pragma once

#include "ports/clock.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pinlamp::cli {

// A clock whose time moves only as the program looks at it or sleeps on
// it: each look sees the time and takes `lookNanos` after, and a sleep
// wakes `wakeLateNanos` after its time. A stall is a span in which the program is held back (the
// system gave the processor to another): a look that falls in it comes at
// its end, and a sleep that would end in it ends at its end.
class FakeClock : public ports::Clock {
public:
    explicit FakeClock(std::int64_t startNanos = 1000000000) : m_now(startNanos) {}

    // The time the look began.
    std::int64_t nanos() override
    {
        ++looks;
        const std::int64_t seen = m_now;
        std::int64_t to = m_now + lookNanos;
        for (Stall &stall : m_stalls) {
            if (!stall.taken && stall.at >= m_now && stall.at < to) {
                to += stall.length;
                stall.taken = true;
            }
        }
        m_now = to;
        return seen;
    }
    std::int64_t micros() override { return nanos() / 1000; }
    void sleepUntilNanos(std::int64_t until) override
    {
        ++sleeps;
        lastSleep = until;
        std::int64_t wake = std::max(m_now, until) + wakeLateNanos;
        for (Stall &stall : m_stalls) {
            if (!stall.taken && stall.at >= m_now && stall.at < wake) {
                wake = std::max(wake, stall.at + stall.length);
                stall.taken = true;
            }
        }
        m_now = wake;
    }
    void sleepUntil(std::int64_t micros) override { sleepUntilNanos(micros * 1000); }

    // Holds the program back from `atNanos` for `lengthNanos`.
    void stall(std::int64_t atNanos, std::int64_t lengthNanos)
    {
        m_stalls.push_back({atNanos, lengthNanos, false});
        std::sort(m_stalls.begin(), m_stalls.end(),
                  [](const Stall &a, const Stall &b) { return a.at < b.at; });
    }
    // The time now, without a look.
    std::int64_t time() const { return m_now; }

    std::int64_t lookNanos = 100;
    std::int64_t wakeLateNanos = 0;
    std::uint64_t looks = 0;
    std::uint64_t sleeps = 0;
    std::int64_t lastSleep = 0; // the time the last sleep was until

private:
    struct Stall {
        std::int64_t at;
        std::int64_t length;
        bool taken;
    };
    std::int64_t m_now;
    std::vector<Stall> m_stalls;
};

} // namespace pinlamp::cli
