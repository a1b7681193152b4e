#include "ports/port_id.h"

namespace pinlamp::ports {

// ppdev's devices name ports too.
Naming systemNaming() { return Naming::WithDevices; }

} // namespace pinlamp::ports
