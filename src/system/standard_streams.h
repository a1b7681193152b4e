#pragma once

namespace pinlamp::sys {

// Opens /dev/null on each of standard input, output and error that is
// closed. Called first thing, before any port is opened: the kernel hands
// out the lowest free descriptor, and text written to a closed standard
// stream would otherwise go out of a port's device.
void openClosedStandardStreams();

// A write that cannot be done (to a pipe whose reader went away, or beyond
// the file size limit) then fails with its errno instead of ending the
// program on the spot: the program says what failed, removes its partial
// file and keeps the old one.
void ignoreWriteSignals();

} // namespace pinlamp::sys
