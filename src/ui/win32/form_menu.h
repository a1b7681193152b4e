#pragma once

// Before <windows.h>, which defines the names of its constants as macros.
#include "tester/lpt.h"
#include <windows.h>

#include <string_view>
#include <vector>

namespace pinlamp {
class TForm1;
class TMenuItem;
}

namespace pinlamp::win32view {

// The form's main menu as a Win32 menu bar, built from the menu
// definition; mirrors the items' captions and turns a chosen command into
// the item's click.
class FormMenu {
public:
    static constexpr UINT kFirstCommand = 1000;

    explicit FormMenu(TForm1 &form);
    ~FormMenu();
    FormMenu(const FormMenu &) = delete;
    FormMenu &operator=(const FormMenu &) = delete;

    // The menu bar; the window that takes it owns and destroys it.
    HMENU create(HWND window);
    // The command that chooses the named item, 0 for none.
    UINT commandOf(std::string_view name) const;
    // WM_COMMAND from the menu; true when it was an item's.
    bool command(UINT id);

private:
    struct Item {
        const char *name;
        HMENU menu;     // the menu that holds it
        UINT position;  // its place there
        TMenuItem *model;
    };
    void mirror(const Item &item);

    TForm1 &m_form;
    HWND m_window = nullptr;
    std::vector<Item> m_items;
};

} // namespace pinlamp::win32view
