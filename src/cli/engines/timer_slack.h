#pragma once

namespace pinlamp::cli {

// Asks the system to wake this thread's sleeps on time rather than late to
// merge wake-ups, where it lets a program ask (the build picks
// timer_slack_linux.cpp or timer_slack_none.cpp).
void tightenTimerSlack();

} // namespace pinlamp::cli
