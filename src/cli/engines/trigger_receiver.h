#pragma once

#include "cli/engines/trigger_codes.h"
#include "cli/engines/trigger_sender.h"
#include "ports/port.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace pinlamp::cli {

// One sample of the data register, with its time in microseconds.
class DataSampler {
public:
    virtual ~DataSampler() = default;
    virtual bool sample(std::uint8_t &value, std::int64_t &micros) = 0;
};

// The data register of a port in one batch, timed by the port's clock.
class PortDataSampler : public DataSampler {
public:
    explicit PortDataSampler(ports::Port &port) : m_port(port) {}
    bool sample(std::uint8_t &value, std::int64_t &micros) override
    {
        if (!m_port.transfer({&m_access, 1})) [[unlikely]]
            return false;
        micros = m_port.micros();
        value = m_access.value;
        return true;
    }

private:
    ports::Port &m_port;
    ports::Access m_access{ports::Register::Data};
};

struct ReceiveLimits {
    std::optional<std::int64_t> durationMicros;
    std::optional<std::uint64_t> codes; // stop once this many have ended
    std::int64_t intervalMicros = 0;    // 0: as fast as the port allows
};

struct ReceiveResult {
    bool portFailed = false;
    bool senderFailed = false;
    bool stopped = false; // by the stop flag
    std::int64_t elapsedMicros = 0;
};

// Waits until a time on the sampler's clock; false when a stop came first.
using ReceiveWait = std::function<bool(std::int64_t micros)>;

// Samples into the detector until a limit, the stop flag, a failure, or,
// with a sender, a while after its last write: long enough for the last
// code's end to settle. Between two samples it makes the sender's writes
// that are due. The detector is finished whatever the end.
ReceiveResult receiveCodes(DataSampler &sampler, CodeDetector &detector,
                           const ReceiveLimits &limits, const std::atomic<bool> &stop,
                           const ReceiveWait &wait, CodeSender *sender = nullptr);

} // namespace pinlamp::cli
