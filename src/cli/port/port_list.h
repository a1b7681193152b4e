#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows/configured_ports.h"
#endif
#ifdef __linux__
#include "platform/linux/kernel.h"
#include "platform/linux/ppdev_port.h"
#endif

namespace pinlamp::cli {

class Session;

// One port of the system as `list` shows it.
struct PortEntry {
    std::string name;                  // /dev/parport0, or LPT1
    std::optional<std::uint16_t> base; // none when the system does not say
    std::string modes;                 // "SPP, bidirectional, EPP, ECP"; "" when unknown
    bool usable = false;
    std::string problem;               // why not, and the fix
};

// The three ports the port driver knows, through the session's connection.
// Why there is no port access at all is the session's connection problem.
std::vector<PortEntry> listDriverPorts(Session &session);

#ifdef _WIN32
// What Windows' configuration manager knows of its parallel ports, one line
// each with the base to give --port (so a user learns a PCIe card's base),
// or one line saying there are none.
std::vector<std::string> configuredPortLines(const std::vector<windowshost::ConfiguredPort> &ports);
#endif

#ifdef __linux__
// Every port the kernel lists under /proc, tried as the Linux home opens
// them.
std::vector<PortEntry> listParports(linuxhost::Kernel &kernel, const linuxhost::ParportPaths &paths);

// "PCSPP,TRISTATE,COMPAT,EPP,ECP,DMA" as the kernel writes it, in the words
// the tool uses: "SPP, bidirectional, EPP, ECP".
std::string describeModes(const std::string &kernelModes);
#endif

} // namespace pinlamp::cli
