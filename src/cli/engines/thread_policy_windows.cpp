#include "cli/engines/thread_policy.h"

#include <windows.h>

namespace pinlamp::cli {

// A time-critical thread runs before every ordinary thread of the machine,
// as the real-time mode asks.
bool runsInRealTime() { return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL; }

} // namespace pinlamp::cli
