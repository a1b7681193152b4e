#pragma once

#include "cli/engines/port_registers.h"

namespace pinlamp::cli {

// A port that goes away (every access failing) after `accesses` accesses,
// as one pulled out mid-run does.
class VanishingPort : public PortRegisters {
public:
    VanishingPort(PortRegisters &inner, int accesses) : m_inner(inner), m_left(accesses) {}
    bool read(std::uint8_t reg, std::uint8_t &value) override
    {
        return m_left-- > 0 && m_inner.read(reg, value);
    }
    bool write(std::uint8_t reg, std::uint8_t value) override
    {
        return m_left-- > 0 && m_inner.write(reg, value);
    }

private:
    PortRegisters &m_inner;
    int m_left;
};

} // namespace pinlamp::cli
