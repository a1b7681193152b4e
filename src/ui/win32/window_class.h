#pragma once

// Before <windows.h>, which defines the names of its constants as macros.
#include "win32api/platform.h"

#include <windows.h>

namespace pinlamp::win32view {

// Registers a class of the program's own top-level windows: the arrow, the
// face of a dialog behind the controls and the program's icon. Registering
// a name again fails harmlessly, so every window may ask.
void registerTopLevelClass(HINSTANCE instance, const wchar_t *name, WNDPROC procedure);

} // namespace pinlamp::win32view
