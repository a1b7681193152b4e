#include "acquisition/acquisition.h"

#include <sys/prctl.h>

namespace pinlamp::acquisition {

// The kernel may otherwise run a sleep 50 us long to merge wake-ups: half
// a sample at 10 kHz.
void tightenTimerSlack() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

} // namespace pinlamp::acquisition
