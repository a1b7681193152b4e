#pragma once

#include "homes/virtual/virtual_pc.h"

namespace pinlamp::virtualpc {

// The states of the Windows family, the port driver and the service manager
// that the port connection can meet at start-up, one path each.
enum class DriverSetup {
    DriverInstalled,          // the device opens at once
    DriverFileBeside,         // a service has to start the driver from its file
    DriverFileMissing,        // neither driver nor file: every path fails
    LibraryMissing,           // the service library does not load
    ManagerRefused,           // the service manager does not open
    ServiceAlreadyRegistered, // an old registration of the service is reused
    StartRefused,             // the service does not start
    Win9xNoDriver,            // the 9x family: port instructions
    Win9xDriverInstalled,     // the 9x family with the device present
};

// Puts `pc` into one of those states; the adapters are left as they are.
void applyDriverSetup(VirtualPc &pc, DriverSetup setup);

} // namespace pinlamp::virtualpc
