#pragma once

// Before <windows.h>, which defines the names of its constants as macros.
#include "win32api/platform.h"

#include <windows.h>

#include <string_view>

namespace pinlamp::win32view {

// A GUI program has no console of its own. It writes to the standard
// handles it was given (a pipe or a file), else to the console of the
// process that started it, if there is one.
enum class Stream { Output, Error };

// Attaches to the starting process's console, once; false without one.
bool attachParentConsole();
// False when there was nowhere to write.
bool writeText(Stream stream, std::string_view utf8);

// While it lives, Ctrl+C, Ctrl+Break and closing the console the program
// was started from end the program as the user's close does: `post` hands
// the request to the window's thread. For a closing console the system
// ends the process once the handler returns, so the handler waits (for a
// bounded time) until this object is gone.
class ConsoleSignals {
public:
    ConsoleSignals(void (*post)(void *context), void *context);
    ~ConsoleSignals();
    ConsoleSignals(const ConsoleSignals &) = delete;
    ConsoleSignals &operator=(const ConsoleSignals &) = delete;
};

} // namespace pinlamp::win32view
