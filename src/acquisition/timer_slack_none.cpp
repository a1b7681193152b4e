#include "acquisition/acquisition.h"

namespace pinlamp::acquisition {

// Where the system has no such call (Windows), sleeps wake as it schedules them.
void tightenTimerSlack() {}

} // namespace pinlamp::acquisition
