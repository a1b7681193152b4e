#pragma once

#include "app/system.h"
#include "platform/linux/kernel.h"
#include "platform/linux/ppdev_port.h"

namespace pinlamp::app {

// Every port the kernel lists under /proc, tried as the Linux home opens
// them.
std::vector<PortEntry> listParports(linuxhost::Kernel &kernel, const linuxhost::ParportPaths &paths);

// "PCSPP,TRISTATE,COMPAT,EPP,ECP,DMA" as the kernel writes it, in the words
// the tool uses: "SPP, bidirectional, EPP, ECP".
std::string describeModes(const std::string &kernelModes);

} // namespace pinlamp::app
