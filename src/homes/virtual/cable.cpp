#include "homes/virtual/cable.h"

#include "homes/virtual/codes_device.h"
#include "homes/virtual/virtual_pc.h"
#include "pinout/pinout.h"

namespace pinlamp::virtualpc {

namespace {

// What `adapter`'s port drives on its data pins. Only the port's own drive
// crosses the cable: the far side's level would ask this side back.
PinDrives portDataDrives(const Adapter &adapter)
{
    PinDrives drives;
    if (!adapter.present() || !adapter.drivesData())
        return drives;
    for (const pinout::Pin &line : pinout::kPins) {
        if (line.reg != pinout::Register::Data)
            continue;
        drives.driven |= 1u << line.number;
        if (pinout::pinLevel(line, adapter.dataLatch()))
            drives.high |= 1u << line.number;
    }
    return drives;
}

} // namespace

void attachCable(VirtualPc &pc)
{
    Adapter &first = pc.adapter(driver::kBase378);
    Adapter &second = pc.adapter(driver::kBase278);
    addOutsideDevice(first, [&second] { return portDataDrives(second); });
    addOutsideDevice(second, [&first] { return portDataDrives(first); });
}

} // namespace pinlamp::virtualpc
