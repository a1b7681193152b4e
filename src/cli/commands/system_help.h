#pragma once

// The help's words on the ports this system reaches; the build picks the
// file for the system (system_help_linux.cpp, system_help_windows.cpp or
// system_help_none.cpp).
namespace pinlamp::cli::systemports {

// The help's lines for --port, and write's note on what stays on the port
// after the program ends.
extern const char *const kPortHelp;
extern const char *const kLatchNote;

} // namespace pinlamp::cli::systemports
