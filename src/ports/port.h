#pragma once

#include "ports/clock.h"
#include "ports/port_id.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// One open parallel port, whatever system it is on: its registers, a clock,
// its interrupt where the system can count it, and failures in the system's
// own words.
namespace pinlamp::ports {

// The port's registers by their offset from the base; the extended control
// register sits 0x402 above it, on ports that have one.
enum class Register : std::uint16_t { Data = 0, Status = 1, Control = 2, Ecr = 0x402 };

// Why something failed, as the system said it.
struct Failure {
    // "errno" on Linux, "error" for a Win32 last-error code.
    const char *system = "error";
    int code = 0;
    std::string words; // the system's words for the code: "Permission denied"
    // The whole line for a user: what failed, why, and the fix where one is
    // known ("parport0 (0x378): permission denied on /dev/parport0; join
    // group lp ..."). May be empty where the code says all.
    std::string line;

    // "errno 13: Permission denied", "error 1167: the device is not connected".
    std::string codeText() const;
    // The line, else the code's text.
    std::string text() const { return line.empty() ? codeText() : line; }
};

// One register access of a batch: a read fills `value`.
struct Access {
    Register reg = Register::Data;
    bool write = false;
    std::uint8_t value = 0;
};

class Port {
public:
    virtual ~Port() = default;

    const PortId &id() const { return m_id; }
    // The port as the user knows it: "LPT1 (0x378)", "0xD010", "/dev/parport2".
    const std::string &label() const { return m_label; }

    // False when the access did not reach the port; failure() says why.
    virtual bool read(Register reg, std::uint8_t &value) = 0;
    virtual bool write(Register reg, std::uint8_t value) = 0;
    // In order, stopping at the first that fails.
    virtual bool transfer(std::span<Access> batch);
    // Whether the port has an extended control register to read and write.
    virtual bool hasEcr() const { return false; }

    // The clock the port's changes are timed by: the system's steady clock,
    // or a simulated PC's own time.
    virtual Clock &clock() const { return steadyClock(); }
    // Its time now, in microseconds.
    std::int64_t micros() const { return clock().micros(); }

    // The port's interrupt (raised on Ack), where the system can count it.
    virtual bool countsInterrupts() const { return false; }
    // The port's IRQ as the system names it ("7", "none" where none was
    // configured); "" where the system does not say.
    virtual std::string interruptLine() const { return {}; }
    // Arms or disarms it; false with a failure where it cannot be.
    virtual bool enableInterrupts(bool on);
    // Waits at most `timeout` for interrupts; adds how many arrived since
    // the last call to `count`. False on a failure; a timeout is no failure.
    virtual bool waitInterrupts(std::chrono::microseconds timeout, std::uint64_t &count);

    // Once, when the port is first seen gone or failing: a line for the
    // user saying so and why; "" otherwise.
    virtual std::string takeNotice() { return {}; }

    const Failure &failure() const { return m_failure; }

protected:
    Port(PortId id, std::string label);
    // Records why; returns false for the caller to pass on.
    bool fail(Failure failure);

private:
    PortId m_id;
    std::string m_label;
    Failure m_failure;
};

// A port opened, or why it could not be.
struct Opened {
    std::unique_ptr<Port> port;
    Failure failure;
};

// The register accesses the window and the tool make, for a program that
// reads all three at once.
struct RegisterValues {
    std::uint8_t data = 0, status = 0, control = 0;
};
bool readAll(Port &port, RegisterValues &values);

} // namespace pinlamp::ports
