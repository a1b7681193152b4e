#include "cli/engines/timer_slack.h"

namespace pinlamp::cli {

// Where the system has no such call (Windows), sleeps wake as it schedules them.
void tightenTimerSlack() {}

} // namespace pinlamp::cli
