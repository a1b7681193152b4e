#pragma once

#include "homes/linux/kernel.h"
#include "ports/port.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pinlamp::linuxhost {

// Where the kernel describes and serves its parallel ports.
struct ParportPaths {
    std::string proc = "/proc/sys/dev/parport";
    std::string dev = "/dev";
    std::string modules = "/sys/module"; // the kernel's loaded modules
};

// What to do when the kernel lists no port: load parport_pc, or, when it
// is loaded and found none, where else to look.
std::string noPortAdvice(const ParportPaths &paths);

// One parallel port, opened through ppdev and claimed for this program.
// Failures carry errno.
class PpdevPort : public ports::Port {
public:
    // `kernelName` names the port as the kernel lists it, with its base
    // ("parport0 (0x378)"), in the notices; `procDir` is its entry in /proc,
    // which goes away with the port.
    PpdevPort(Kernel &kernel, int fd, ports::PortId id, std::string kernelName = {},
              std::string procDir = {});
    ~PpdevPort() override; // releases and closes, leaving the lines as they are
    PpdevPort(const PpdevPort &) = delete;
    PpdevPort &operator=(const PpdevPort &) = delete;

    bool read(ports::Register reg, std::uint8_t &value) override;
    bool write(ports::Register reg, std::uint8_t value) override;
    // Each access straight to its ioctl, as read() and write() make it:
    // one loop, with no call through the port interface for each register.
    bool transfer(std::span<ports::Access> batch) override;

    // The kernel raises the interrupt once the port is claimed, where the
    // port has an IRQ; ppdev counts them until PPCLRIRQ takes the count.
    bool countsInterrupts() const override { return true; }
    std::string interruptLine() const override;
    bool enableInterrupts(bool on) override;
    bool waitInterrupts(std::chrono::microseconds timeout, std::uint64_t &count) override;

    std::string takeNotice() override;

private:
    bool readRegister(ports::Register reg, std::uint8_t &value);
    bool writeRegister(ports::Register reg, std::uint8_t value);
    bool call(unsigned long request, void *argument);
    // The rare ends of an access, out of the way of the common one.
    bool callFailed(int result);
    bool failUnsupported();
    // A port that is gone still answers every call, with 0 for every read:
    // a register that turns 0 is the hint to look whether the kernel still
    // lists it; one that stays 0 is looked at once a second. Once it is
    // known gone, every request fails (reads give 0), so that a program
    // reading it learns it is reading nothing.
    void checkStillThere(bool becameZero);
    bool failGone();
    void notice(std::string line);

    Kernel &m_kernel;
    int m_fd;
    // The kernel keeps control bits 0 to 3 only; bits 4 to 7, the data
    // direction among them, are kept here.
    std::uint8_t m_controlHigh = 0;
    std::string m_kernelName;
    std::string m_procDir;
    std::string m_notice;
    bool m_noticeGiven = false;
    bool m_gone = false;
    bool m_interrupts = false;
    std::chrono::steady_clock::time_point m_lastCheck{};
    std::array<int, 3> m_lastRead{-1, -1, -1}; // data, status, control; -1 before the first
};

// A port the kernel lists under `proc`, with its base address when that
// can be read; in the kernel's numbering order.
struct ListedPort {
    int number = 0;
    std::string name; // "parport0"
    std::optional<std::uint16_t> base;
};
std::vector<ListedPort> listedPorts(const std::string &proc);

// Opens and claims the port `id` names: a standard port or a base by the
// address the kernel lists it at, a device by its path. The claim asks for
// the port alone (PPEXCL), so the kernel refuses it at once while another
// driver or program has the port, instead of sleeping until that one lets
// go. A failure's line says what failed and the fix; `warning`, a port that
// opened but cannot do everything.
ports::Opened openPort(Kernel &kernel, const ParportPaths &paths, const ports::PortId &id,
                       std::string *warning = nullptr);

// Who else has the port in /proc's `portDir`: the driver that holds it now,
// else the ones registered on it ("lp0"); "" when the kernel names none.
std::string portUsers(const std::string &portDir);
// Why a port that `users` (as portUsers gives them) have cannot be had, and
// the fix.
std::string busyReason(const std::string &users, const std::string &device);

} // namespace pinlamp::linuxhost
