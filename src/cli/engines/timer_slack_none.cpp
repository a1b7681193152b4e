#include "cli/engines/deadline_waiter.h"

namespace pinlamp::cli {

// Where the system has no such call (Windows), sleeps wake as it schedules them.
void tightenTimerSlack() {}

} // namespace pinlamp::cli
