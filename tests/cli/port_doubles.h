#pragma once

#include "ports/port.h"

namespace pinlamp::cli {

// A port that goes away (every access failing) after `accesses` accesses,
// as one pulled out mid-run does.
class VanishingPort : public ports::Port {
public:
    VanishingPort(ports::Port &inner, int accesses)
        : Port(inner.id(), inner.label()), m_inner(inner), m_left(accesses)
    {
    }
    bool read(ports::Register reg, std::uint8_t &value) override
    {
        return m_left-- > 0 ? m_inner.read(reg, value) : gone();
    }
    bool write(ports::Register reg, std::uint8_t value) override
    {
        return m_left-- > 0 ? m_inner.write(reg, value) : gone();
    }

private:
    bool gone() { return fail({"error", 1167, "the device is not connected", {}}); }

    ports::Port &m_inner;
    int m_left;
};

} // namespace pinlamp::cli
