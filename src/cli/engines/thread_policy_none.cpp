#include "cli/engines/thread_policy.h"

namespace pinlamp::cli {

// Where the system has no such policy to ask about, a thread is taken to be
// an ordinary one, whose spins the scheduler counts against it.
bool runsInRealTime() { return false; }

} // namespace pinlamp::cli
