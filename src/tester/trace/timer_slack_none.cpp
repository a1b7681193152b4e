#include "tester/trace/timer_slack.h"

namespace pinlamp::trace {

// Other systems have no such setting.
void tightenTimerSlack() {}

} // namespace pinlamp::trace
