/*
 * Asks Linux for 1 ns of timer slack; 0 would restore the thread's default.
 */
#include "tester/trace/timer_slack.h"

#include <sys/prctl.h>

namespace pinlamp::trace {

void tightenTimerSlack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

} // namespace pinlamp::trace
