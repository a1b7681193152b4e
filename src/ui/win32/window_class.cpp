/*
 * Fills a zeroed WNDCLASSEXW and registers it; the arrow and the brush belong to the system, so
 * nothing here frees them, and the icon is resource 1 of the given module.
 */
#include "ui/win32/window_class.h"

namespace pinlamp::win32view {

void registerTopLevelClass(HINSTANCE instance, const wchar_t *name, WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = name;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&windowClass);
}

} // namespace pinlamp::win32view
