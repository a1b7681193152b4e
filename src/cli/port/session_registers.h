#pragma once

#include "cli/engines/engines.h"
#include "cli/port/session.h"

namespace pinlamp::cli {

// The port the user chose, as the self-test and the generators reach it.
class SessionRegisters : public PortRegisters {
public:
    explicit SessionRegisters(Port &port) : m_port(port) {}
    bool read(std::uint8_t reg, std::uint8_t &value) override { return m_port.read(reg, value); }
    bool write(std::uint8_t reg, std::uint8_t value) override { return m_port.write(reg, value); }

private:
    Port &m_port;
};

} // namespace pinlamp::cli
