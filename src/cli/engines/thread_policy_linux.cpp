#include "cli/engines/thread_policy.h"

#include <sched.h>

namespace pinlamp::cli {

bool runsInRealTime()
{
    const int policy = sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

} // namespace pinlamp::cli
