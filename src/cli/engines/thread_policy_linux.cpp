#include "cli/engines/thread_policy.h"

#include <sched.h>

namespace pinlamp::cli {

bool runsInRealTime()
{
    // A policy set with SCHED_RESET_ON_FORK comes back with that flag in it.
    const int policy = sched_getscheduler(0);
    if (policy < 0)
        return false;
    const int base = policy & ~SCHED_RESET_ON_FORK;
    return base == SCHED_FIFO || base == SCHED_RR;
}

} // namespace pinlamp::cli
