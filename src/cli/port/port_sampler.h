#pragma once

#include "cli/port/session.h"
#include "cli/engines/engines.h"

namespace pinlamp::cli {

// The inputs of a port in one request batch: the status register, and the
// data register when the data lines are inputs.
class PortSampler : public Sampler {
public:
    PortSampler(Port &port, bool withData) : m_port(port), m_count(withData ? 2 : 1)
    {
        m_pairs[0] = {static_cast<std::uint8_t>(port.selector() | REG_STATUS), 0};
        m_pairs[1] = {static_cast<std::uint8_t>(port.selector() | REG_DATA), 0};
    }
    bool sample(std::uint16_t &registers) override
    {
        if (!m_port.readBatch(m_pairs, m_count))
            return false;
        registers = static_cast<std::uint16_t>(m_pairs[0].Value | (m_pairs[1].Value << 8));
        return true;
    }

private:
    Port &m_port;
    std::uint32_t m_count;
    TPortRequest m_pairs[2] = {};
};

} // namespace pinlamp::cli
