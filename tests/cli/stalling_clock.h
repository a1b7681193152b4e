#pragma once

// Time for tests that must hold on a busy machine: a clock that moves only
// when it is read or slept on, by a fixed step a read, and that takes a
// stall, as a preempted thread suffers one, just before or just after a
// chosen read. The virtual PC's devices follow it without moving it, so
// what the port shows at a read is known to the microsecond.
#include "homes/virtual/virtual_pc.h"
#include "ports/clock.h"

#include <chrono>
#include <cstdint>
#include <map>

namespace pinlamp::testing {

class StallingClock : public ports::Clock {
public:
    explicit StallingClock(std::int64_t stepMicros = 1) : step(stepMicros) {}

    std::int64_t now = 3600000000; // any start
    std::int64_t step;
    std::uint64_t reads = 0;
    // By the number of the read (from 1): a stall before the read returns
    // (between what came before, such as a port read, and the clock) and
    // one after it (between the clock and what comes next).
    std::map<std::uint64_t, std::int64_t> stallBefore;
    std::map<std::uint64_t, std::int64_t> stallAfter;

    std::int64_t micros() override
    {
        ++reads;
        if (const auto it = stallBefore.find(reads); it != stallBefore.end())
            now += it->second;
        const std::int64_t value = now;
        now += step;
        if (const auto it = stallAfter.find(reads); it != stallAfter.end())
            now += it->second;
        return value;
    }
    void sleepUntil(std::int64_t micros) override
    {
        if (micros > now)
            now = micros;
    }

    // Its time as the PC's devices and ports see it.
    void drive(virtualpc::VirtualPc &pc)
    {
        pc.setTime(*this);
        pc.setClock([this] {
            return std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::microseconds(now)));
        });
    }
};

} // namespace pinlamp::testing
