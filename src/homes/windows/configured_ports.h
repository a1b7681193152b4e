#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pinlamp::windowshost {

// One I/O range of a device's resources, first and last port.
struct IoRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// A parallel port as Windows' configuration manager knows it (device class
// Ports, port name LPTn), with its I/O ranges in the order Windows gives them.
struct ConfiguredPort {
    std::string name;         // LPT3
    std::string friendlyName; // "PCIe Parallel Port (LPT3)"
    std::vector<IoRange> ranges;
};

// The base that a port's resources give: its first I/O range that holds the
// three registers and lies in the 16-bit I/O space. A card's second range
// (its extended registers) comes after it. None when no range fits.
std::optional<std::uint16_t> portBase(const std::vector<IoRange> &ranges);

// The parallel ports present, read through SetupAPI and cfgmgr32.
std::vector<ConfiguredPort> configuredPorts();

} // namespace pinlamp::windowshost
