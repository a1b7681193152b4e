#include "app/standard_streams.h"

namespace pinlamp::app {

// Windows hands out no standard handle's number to a device the program
// opens: a closed standard stream stays closed, and writes to it fail.
void openClosedStandardStreams() {}

} // namespace pinlamp::app
