#pragma once

#include "cli/formats/trace_writer.h"
#include "ports/port.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace pinlamp::cli {

// Takes one sample of the inputs: the status register in bits 0 to 7, the
// data register in bits 8 to 15. False when the port failed.
class Sampler {
public:
    virtual ~Sampler() = default;
    virtual bool sample(std::uint16_t &registers) = 0;
};

// The inputs of a port in one batch: the status register, and the data
// register when the data lines are inputs.
class PortSampler : public Sampler {
public:
    PortSampler(ports::Port &port, bool withData)
        : m_port(port), m_count(withData ? 2 : 1)
    {
    }
    bool sample(std::uint16_t &registers) override
    {
        if (!m_port.transfer({m_batch, m_count})) [[unlikely]]
            return false;
        registers = static_cast<std::uint16_t>(m_batch[0].value | (m_batch[1].value << 8));
        return true;
    }

private:
    ports::Port &m_port;
    std::size_t m_count;
    ports::Access m_batch[2] = {{ports::Register::Status}, {ports::Register::Data}};
};

struct WatchLimits {
    std::optional<std::uint64_t> durationMicros;
    std::optional<std::uint64_t> changes;   // stop after this many changes
    std::optional<std::uint64_t> samples;   // stop after this many samples
    std::uint64_t intervalMicros = 0;       // 0: as fast as the port allows
};

struct WatchResult {
    std::uint64_t samples = 0;
    std::uint64_t changes = 0;
    std::uint64_t elapsedMicros = 0;
    // The changes that the sink took as far as its last flush: those a
    // reader has, should the sink fail later.
    std::uint64_t written = 0;
    bool portFailed = false;
};

// Time as the watch sees it, in microseconds from any fixed start: the
// steady clock, or a test's clock that steps when the test says.
class WatchClock {
public:
    virtual ~WatchClock() = default;
    virtual std::uint64_t micros() = 0;
    // Waits until `micros`; false when a stop was asked for first.
    virtual bool sleepUntil(std::uint64_t micros, const std::atomic<bool> &stop) = 0;
};

WatchClock &steadyWatchClock();

// The inputs of a port: the five status lines, and the eight data lines
// when the port does not drive them.
std::vector<const Line *> watchedLines(bool dataLinesAreInputs);

// Samples until a limit is reached, the stop flag is set, the port fails,
// the sink fails or its reader goes away, and hands each change to the
// writer, which it begins and ends. Nothing is recorded after the
// duration: a change seen later is left out, and the record ends at the
// duration at the latest. The sink is flushed after the start, and then
// whenever a change has waited in it for about a second. A sample that
// equals the one before costs no allocation and no output.
WatchResult watch(Sampler &sampler, const std::vector<const Line *> &lines, TraceWriter &writer,
                  Sink &sink, const WatchLimits &limits, const std::atomic<bool> &stop,
                  WatchClock &clock = steadyWatchClock());

} // namespace pinlamp::cli
