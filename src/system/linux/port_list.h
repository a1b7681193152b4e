#pragma once

#include "system/system.h"
#include "homes/linux/kernel.h"
#include "homes/linux/ppdev_port.h"

namespace pinlamp::sys {

// Every port the kernel lists under /proc, tried as the Linux home opens
// them.
std::vector<PortEntry> listParports(linuxhost::Kernel &kernel, const linuxhost::ParportPaths &paths);

// "PCSPP,TRISTATE,COMPAT,EPP,ECP,DMA" as the kernel writes it, in the words
// the tool uses: "SPP, bidirectional, EPP, ECP".
std::string describeModes(const std::string &kernelModes);

} // namespace pinlamp::sys
