#pragma once

#include "platform/linux/kernel.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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
// Register accesses return a Win32 error code, 0 on success.
class PpdevPort {
public:
    // `label` names the port to the user; `procDir` is its entry in /proc,
    // which goes away with the port.
    PpdevPort(Kernel &kernel, int fd, std::uint16_t base, std::string label = {},
              std::string procDir = {});
    ~PpdevPort(); // releases and closes, leaving the lines as they are
    PpdevPort(const PpdevPort &) = delete;
    PpdevPort &operator=(const PpdevPort &) = delete;

    std::uint16_t base() const { return m_base; }
    std::uint32_t read(int offset, std::uint8_t &value);
    std::uint32_t write(int offset, std::uint8_t value);

    // Once, when the port is first seen gone or failing: a line for the user
    // that says so and why; "" otherwise.
    std::string takeNotice();
    bool hasNotice() const { return !m_notice.empty(); }

private:
    std::uint32_t call(unsigned long request, void *argument);
    // A port that is gone still answers every call, with 0 for every read:
    // a register that turns 0 is the hint to look whether the kernel still
    // lists it; one that stays 0 is looked at once a second. Once it is
    // known gone, every request completes with an error (reads give 0), so
    // that a program reading it learns it is reading nothing.
    void checkStillThere(bool becameZero);
    void notice(std::string line);

    Kernel &m_kernel;
    int m_fd;
    std::uint16_t m_base;
    // The kernel keeps control bits 0 to 3 only; bits 4 to 7, the data
    // direction among them, are kept here.
    std::uint8_t m_controlHigh = 0;
    std::string m_label;
    std::string m_procDir;
    std::string m_notice;
    bool m_noticeGiven = false;
    bool m_gone = false;
    std::chrono::steady_clock::time_point m_lastCheck{};
    std::array<int, 3> m_lastRead{-1, -1, -1}; // data, status, control; -1 before the first

};

// A port that a standard base (0x378 for LPT1, 0x278 for LPT2, 0x3BC for
// LPT3) reaches instead of the port at that address: the port at another
// base address (a PCIe card at 0xD010), or a ppdev device by its path.
struct PortTarget {
    std::uint16_t base = 0;
    std::string device; // when set, the device decides
};
using PortMap = std::map<std::uint16_t, PortTarget>;

struct OpenedPorts {
    std::vector<std::unique_ptr<PpdevPort>> ports;
    std::uint32_t error = 0; // when no port could be used
    std::vector<std::string> problems; // one line per port, with its fix
};

// A port the kernel lists under `proc`, with its base address when that
// can be read; in the kernel's numbering order.
struct ListedPort {
    int number = 0;
    std::string name; // "parport0"
    std::optional<std::uint16_t> base;
};
std::vector<ListedPort> listedPorts(const std::string &proc);

// Whether LPT1, LPT2 or LPT3 reach a port at this base without a mapping.
bool isStandardBase(std::uint16_t base);

// Finds the ports at 0x3BC, 0x378 and 0x278 and opens and claims each one
// that is free. The claim asks for the port alone (PPEXCL), so the kernel
// refuses it at once while another driver or program has the port, instead
// of sleeping until that one lets go. With `map`, a mapped standard base is
// served by its target, under that base, and the port at the standard
// address itself is left alone. With `only`, the port serving that one
// standard base is the only one touched and the only one spoken of.
OpenedPorts openPorts(Kernel &kernel, const ParportPaths &paths, const PortMap &map = {},
                      std::optional<std::uint16_t> only = {});

// Who else has the port in /proc's `portDir`: the driver that holds it now,
// else the ones registered on it ("lp0"); "" when the kernel names none.
std::string portUsers(const std::string &portDir);
// Why a port that `users` (as portUsers gives them) have cannot be had, and
// the fix.
std::string busyReason(const std::string &users, const std::string &device);

} // namespace pinlamp::linuxhost
