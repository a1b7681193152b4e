/*
 * Builds the menu bar from the menu definitions and ties its entries to the model's items. An
 * entry's index in m_items gives its command id, which command() and commandOf() rely on. Caption
 * changes come back through observers that call mirror(), which finds the entry by menu and
 * position, so entries must not be inserted or removed afterwards.
 */
#include "ui/win32/form_menu.h"

#include "tester/form_definition.h"
#include "tester/lpt.h"
#include "ui/win32/wide_text.h"

#include <map>
#include <string>

namespace pinlamp::win32view {

FormMenu::FormMenu(TForm1 &form) : m_form(form) {}

FormMenu::~FormMenu()
{
    for (const Item &item : m_items)
        item.model->setObserver(nullptr);
}

HMENU FormMenu::create(HWND window)
{
    m_window = window;
    const HMENU bar = CreateMenu();
    std::map<std::string, HMENU> popups;
    std::map<HMENU, UINT> counts;
    m_items.reserve(menuDefinitions().size());
    for (const MenuDefinition &definition : menuDefinitions()) {
        auto &model = m_form.control<TMenuItem>(definition.name);
        const std::wstring caption = widen(model.caption());
        // A popup uses up a number too, though its entry is added without it: the third definition
        // has 1002 in any case.
        const auto id = static_cast<UINT_PTR>(kFirstCommand + m_items.size());
        HMENU holder = bar;
        if (!*definition.parent && *definition.event) {
            // An item of the bar with a click of its own: a command, no popup.
            AppendMenuW(bar, MF_STRING, id, caption.c_str());
        } else if (!*definition.parent) {
            const HMENU popup = CreatePopupMenu();
            popups[definition.name] = popup;
            AppendMenuW(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup),
                        caption.c_str());
        } else {
            // A popup must be defined before its items, or at() throws.
            holder = popups.at(definition.parent);
            AppendMenuW(holder, MF_STRING, id, caption.c_str());
        }
        // counts starts at 0 for a new menu, so this is the entry's position within its holder.
        m_items.push_back({definition.name, holder, counts[holder]++, &model});
        const std::size_t index = m_items.size() - 1;
        model.setObserver([this, index] { mirror(m_items[index]); });
    }
    return bar;
}

void FormMenu::mirror(const Item &item)
{
    std::wstring caption = widen(item.model->caption());
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = caption.data();
    SetMenuItemInfoW(item.menu, item.position, TRUE, &info);
    // A changed caption on the bar shows once the bar is redrawn; a popup is drawn when it opens.
    if (item.menu == GetMenu(m_window))
        DrawMenuBar(m_window);
}

UINT FormMenu::commandOf(std::string_view name) const
{
    for (std::size_t index = 0; index < m_items.size(); ++index) {
        if (name == m_items[index].name)
            return kFirstCommand + static_cast<UINT>(index);
    }
    return 0;
}

bool FormMenu::command(UINT id)
{
    // The lower bound is tested first because the unsigned subtraction would wrap.
    if (id < kFirstCommand || id - kFirstCommand >= m_items.size())
        return false;
    m_items[id - kFirstCommand].model->click();
    return true;
}

} // namespace pinlamp::win32view
