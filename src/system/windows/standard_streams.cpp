#include "system/standard_streams.h"

namespace pinlamp::sys {

// Windows hands out no standard handle's number to a device the program
// opens: a closed standard stream stays closed, and writes to it fail.
void openClosedStandardStreams() {}

// Windows raises no signal for a failed write.
void ignoreWriteSignals() {}

} // namespace pinlamp::sys
