#pragma once

#include "lptio/lpt_connection.h"
#include "ports/port.h"

#include <functional>
#include <string>

namespace pinlamp {

// The tester window's connection straight over the system's ports: LPT1's
// menu entry reaches one port, LPT2's another, each opened by its identity.
// Ready when either opened; an entry whose port did not open reads 0 and
// takes no writes.
class DirectConnection : public LptConnection {
public:
    // Lines for the user: why a port did not open, and a port that goes away.
    using Diagnostics = std::function<void(const std::string &line)>;

    DirectConnection(ports::Opened lpt1, ports::Opened lpt2, Diagnostics diagnostics);

    bool Ready() const override;
    std::uint8_t ReadPort(std::uint8_t Selector, std::uint8_t Reg) override;
    bool WritePort(std::uint8_t Selector, std::uint8_t Reg, std::uint8_t Value) override;
    std::uint32_t CreateError() const override;
    std::string CreateProblem() const override;

private:
    ports::Opened *entry(std::uint8_t selector);
    void passOnNotice(ports::Port &port);

    ports::Opened m_lpt1;
    ports::Opened m_lpt2;
    Diagnostics m_diagnostics;
};

} // namespace pinlamp
