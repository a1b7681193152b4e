#pragma once

#include "tester/lpt.h"

#include <string>

namespace pinlamp {

// Hands a document to the desktop's viewer; false when nothing took it.
// When nothing can show it, a box says so and names the document: a user
// who started the window from the desktop sees no standard error.
bool openWithDesktop(const std::string &path);

// The tester window as a Qt program over the connection that
// `makeConnection` makes, with `shell` for its documents: the
// application, its signal handling and the window; returns the exit
// status. Without a display to open the window on it says so in one line
// and returns 1.
// With `openTrace`, the trace window opens beside it at start-up.
int runQtProgram(int argc, char **argv, TForm1::ConnectionMaker makeConnection, Shell &shell,
                 const char *version, bool openTrace = false);

} // namespace pinlamp
