#pragma once

namespace pinlamp::trace {

// Lets the calling thread's sleeps end when asked: the kernel may otherwise
// run a sleep 50 us long to merge wake-ups, half a sample at 10 kHz.
void tightenTimerSlack();

} // namespace pinlamp::trace
