#pragma once

#include "tester/controls.h"

// Before <windows.h>, which defines the names of its constants as macros.
#include "win32api/platform.h"

#include <windows.h>

namespace pinlamp::win32view {

// The form is laid out at 96 pixels per inch; everything scales from there.
inline constexpr int kFormDpi = 96;

inline int scaled(int value, int dpi) { return MulDiv(value, dpi, kFormDpi); }

// The window's pixels per inch: its monitor's where the system says so
// (Windows 10 1607 on), else the screen's.
int dpiForWindow(HWND window);
// The outer rectangle for a client area of that size, at that density.
RECT outerRectFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);
// The system's font for status bars at that density.
HFONT createStatusFont(int dpi);
// A font of the form at that density; the caller owns it.
HFONT createFont(const TFont &font, int dpi);
// A colour of the form in the class library's encoding as GDI paints it.
COLORREF colorRef(TColor color);

} // namespace pinlamp::win32view
