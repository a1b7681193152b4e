#pragma once

namespace pinlamp::app {

// Opens /dev/null on each of standard input, output and error that is
// closed. Called first thing, before any port is opened: the kernel hands
// out the lowest free descriptor, and text written to a closed standard
// stream would otherwise go out of a port's device.
void openClosedStandardStreams();

} // namespace pinlamp::app
