/*
 * Translates one start-up state into the separate switches of a virtual PC, setting each switch on
 * every call so that none keeps its value from an earlier state.
 */
#include "homes/virtual/driver_setup.h"

namespace pinlamp::virtualpc {

void applyDriverSetup(VirtualPc &pc, DriverSetup setup)
{
    const bool win9x = setup == DriverSetup::Win9xNoDriver ||
                       setup == DriverSetup::Win9xDriverInstalled;
    pc.setFamily(win9x ? Family::Win9x : Family::NT);
    pc.setDriverInstalled(setup == DriverSetup::DriverInstalled ||
                          setup == DriverSetup::Win9xDriverInstalled);
    // True for the five other NT states, so that where a step is refused the refusal alone stands
    // in the way, not a missing file.
    pc.setDriverFileBesideProgram(setup != DriverSetup::DriverInstalled &&
                                  setup != DriverSetup::DriverFileMissing && !win9x);
    pc.setServiceLibraryMissing(setup == DriverSetup::LibraryMissing);
    pc.setManagerRefused(setup == DriverSetup::ManagerRefused);
    pc.setStartRefused(setup == DriverSetup::StartRefused);
    // The old registration names the very path at which the file was put above, so starting it
    // finds the file.
    if (setup == DriverSetup::ServiceAlreadyRegistered)
        pc.registerService(driver::kServiceName,
                           Service{"old", win32::SERVICE_KERNEL_DRIVER, win32::SERVICE_DEMAND_START,
                                   win32::SERVICE_ERROR_NORMAL, pc.driverPathBesideProgram()});
}

} // namespace pinlamp::virtualpc
