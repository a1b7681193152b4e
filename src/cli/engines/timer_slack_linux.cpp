#include "cli/engines/deadline_waiter.h"

#include <sys/prctl.h>

namespace pinlamp::cli {

// The kernel may otherwise let a sleep run 50 us long to merge wake-ups.
void tightenTimerSlack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

} // namespace pinlamp::cli
