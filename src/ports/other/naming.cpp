/*
 * Leaves device paths out of the names parsePortId() accepts by default.
 */
#include "ports/port_id.h"

namespace pinlamp::ports {

Naming systemNaming() { return Naming::StandardAndBase; }

} // namespace pinlamp::ports
