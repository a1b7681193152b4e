/*
 * Builds child windows for the form's labels, buttons and radio buttons and keeps them in step
 * with the model. create() makes them in definition order, then adds the status bar, tab order and
 * hints, and leaves fonts and places to layout(). After that, a change in the model reaches its
 * window through an observer that calls mirror(), while a click goes the other way: command()
 * turns the control id back into a definition index and clicks the model. The observers hold
 * positions in m_children, so that list must keep its order once they are set.
 */
#include "ui/win32/form_controls.h"

#include "tester/lpt.h"
#include "ui/win32/dpi.h"
#include "ui/win32/wide_text.h"

#include <commctrl.h>

#include <algorithm>

namespace pinlamp::win32view {

namespace {

} // namespace

FormControls::FormControls(TForm1 &form) : m_form(form) {}

// The observers capture this object, so they must come off the model before it is gone.
FormControls::~FormControls()
{
    // Every child's control was found when the child was made (control()
    // throws for a name the form lacks), so each is there to let go of.
    for (const Child &child : m_children)
        m_form.control(child.definition->name)->setObserver(nullptr);
    m_form.StatusBar1.setObserver(nullptr);
    for (const auto &entry : m_fonts)
        DeleteObject(entry.second);
}

void FormControls::create(HWND parent, HINSTANCE instance, int dpi)
{
    // Both are needed before the first child: createChild() reads m_parent, and a label whose
    // caption differs from its definition is placed with m_dpi at once.
    m_parent = parent;
    m_dpi = dpi;
    const auto definitions = controlDefinitions();
    for (std::size_t index = 0; index < definitions.size(); ++index)
        createChild(definitions[index], index, instance);
    createStatusBar(instance);
    orderTabStops();
    createHints(instance);
    layout(dpi);
}

// The index counts all definitions, also those that get no window here, so it can differ from the
// position in m_children. Index 7 gives the id 107, from which command() gets back to 7.
void FormControls::createChild(const ControlDefinition &definition, std::size_t index,
                               HINSTANCE instance)
{
    const wchar_t *windowClass = L"BUTTON";
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    switch (definition.kind) {
    case ControlKind::Label:
        windowClass = L"STATIC";
        // SS_NOTIFY lets the hint see the mouse over the label.
        style |= SS_LEFT | SS_NOPREFIX | (*definition.hint ? SS_NOTIFY : 0);
        break;
    case ControlKind::Bevel:
        // Drawn by the window itself: a bevel only frames what lies on it.
        m_bevels.push_back(&definition);
        return;
    case ControlKind::Button: style |= BS_PUSHBUTTON | WS_TABSTOP; break;
    case ControlKind::RadioButton:
        // The model decides what is checked: the button does not check itself.
        style |= BS_RADIOBUTTON;
        break;
    // No child here: createStatusBar() makes the status bar, FormMenu the menu, and a timer has
    // nothing to show.
    case ControlKind::StatusBar:
    case ControlKind::Timer:
    case ControlKind::MainMenu: return;
    }
    TControl *control = m_form.control(definition.name);
    const auto id = static_cast<INT_PTR>(kFirstId + index);
    const HWND window =
        CreateWindowExW(0, windowClass, widen(definition.caption).c_str(), style, 0, 0, 0, 0,
                        m_parent, reinterpret_cast<HMENU>(id), instance, nullptr);
    m_children.push_back({&definition, window, widen(definition.caption)});
    const std::size_t position = m_children.size() - 1;
    // Captures the position, not a reference: m_children reallocates while further children are
    // added, which would leave a reference dangling.
    control->setObserver([this, position] { mirror(m_children[position]); });
    // The observer reports later changes; the model may already differ from the definition now.
    mirror(m_children[position]);
}

void FormControls::createStatusBar(HINSTANCE instance)
{
    // No size grip: the window has a fixed size.
    m_statusBar = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  m_parent, nullptr, instance, nullptr);
    // mirrorStatusBar() needs m_panelTexts filled, which happens in parentResized(). Until
    // layout() has called that, no panel may change, or at() throws.
    m_form.StatusBar1.setObserver([this] { mirrorStatusBar(); });
}

void FormControls::createHints(HINSTANCE instance)
{
    m_hints = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_parent, nullptr,
                              instance, nullptr);
    for (const Child &child : m_children) {
        if (!*child.definition->hint)
            continue;
        // lpszText is a pointer to non-const text, hence a string of its own.
        std::wstring hint = widen(child.definition->hint);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // uId is a window handle, so the hint follows the child wherever layout() puts it; by
        // subclassing the child the tooltip sees the mouse without messages being relayed.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_parent;
        tool.uId = reinterpret_cast<UINT_PTR>(child.window);
        tool.lpszText = hint.data();
        SendMessageW(m_hints, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// The dialog manager walks tab stops in z-order: give the children the
// form's tab order, the rest behind them.
void FormControls::orderTabStops()
{
    std::vector<const Child *> stops;
    for (const Child &child : m_children) {
        if (child.definition->tabOrder >= 0)
            stops.push_back(&child);
    }
    // Stable, so that equal tab orders keep the order of the definitions.
    std::stable_sort(stops.begin(), stops.end(), [](const Child *a, const Child *b) {
        return a->definition->tabOrder < b->definition->tabOrder;
    });
    // Each stop is inserted right behind the one before it. Tab orders 2, 0, 1 end up in z-order
    // as 0, 1, 2, with the children that have no tab order behind them.
    HWND previous = HWND_TOP;
    for (const Child *child : stops) {
        SetWindowPos(child->window, previous, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = child->window;
    }
    // The radio buttons form one group, so that arrow keys move within it.
    for (const Child &child : m_children) {
        // A group runs in z-order from one WS_GROUP to the next, so the radio button defined first
        // must also come first in tab order.
        if (child.definition->kind == ControlKind::RadioButton) {
            SetWindowLongPtrW(child.window, GWL_STYLE,
                              GetWindowLongPtrW(child.window, GWL_STYLE) | WS_GROUP);
            break;
        }
    }
    // Without a new WS_GROUP behind the radio buttons, the arrow keys would run on into the push
    // buttons.
    for (const Child *child : stops) {
        if (child->definition->kind != ControlKind::RadioButton) {
            // The control after the group starts a group of its own.
            if (child->definition->tabOrder > 0)
                SetWindowLongPtrW(child->window, GWL_STYLE,
                                  GetWindowLongPtrW(child->window, GWL_STYLE) | WS_GROUP);
        }
    }
    updateRadioTabStops();
}

// Tab reaches the group at its checked button (the first one while none is).
void FormControls::updateRadioTabStops()
{
    const Child *target = nullptr;
    for (const Child &child : m_children) {
        if (child.definition->kind != ControlKind::RadioButton)
            continue;
        const auto &model =
            m_form.control<TRadioButton>(child.definition->name);
        // The first radio button is taken as a fallback and gives way to a checked one: with the
        // second of three checked, the target is the first, then the second, and the search ends.
        if (!target || model.checked())
            target = &child;
        if (model.checked())
            break;
    }
    for (const Child &child : m_children) {
        if (child.definition->kind != ControlKind::RadioButton)
            continue;
        const LONG_PTR style = GetWindowLongPtrW(child.window, GWL_STYLE);
        const LONG_PTR wanted = &child == target ? style | WS_TABSTOP : style & ~WS_TABSTOP;
        if (wanted != style)
            SetWindowLongPtrW(child.window, GWL_STYLE, wanted);
    }
}

void FormControls::layout(int dpi)
{
    m_dpi = dpi;
    // Fonts belong to one density, so all are made anew. The children hold the deleted handles
    // until WM_SETFONT below gives them the new ones.
    for (const auto &entry : m_fonts)
        DeleteObject(entry.second);
    m_fonts.clear();
    for (FontRole role :
         {FontRole::Window, FontRole::Indicator, FontRole::Heading, FontRole::LineName,
          FontRole::System})
        m_fonts[role] = createFont(pinlamp::fontFor(role), dpi);

    for (Child &child : m_children) {
        const ControlDefinition &definition = *child.definition;
        SendMessageW(child.window, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(definition.font)),
                     FALSE);
        // A label's width and height in the definition are not used; its text and font decide.
        if (definition.kind == ControlKind::Label) {
            placeLabel(child);
            continue;
        }
        SetWindowPos(child.window, nullptr, scaled(definition.left, dpi),
                     scaled(definition.top, dpi), scaled(definition.width, dpi),
                     scaled(definition.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendMessageW(m_statusBar, WM_SETFONT,
                 reinterpret_cast<WPARAM>(fontFor(controlDefinition("StatusBar1").font)), FALSE);
    parentResized();
    // The bevels are painted on the parent, so it has to repaint them at their new places.
    InvalidateRect(m_parent, nullptr, TRUE);
}

void FormControls::parentResized()
{
    // The parent handles messages before create() has made the bar, so WM_SIZE can arrive without
    // one.
    if (!m_statusBar)
        return;
    // The status bar ignores the size passed and fits itself to its parent.
    SendMessageW(m_statusBar, WM_SIZE, 0, 0);
    // Each panel as wide as the form says; the last reaches the right edge.
    std::vector<int> edges;
    // SB_SETPARTS wants right edges, not widths. Panels of 100, 50 and 80 at 144 dpi scale to 150,
    // 75 and 120 and give the edges 150, 225 and 345; the last then becomes -1.
    int right = 0;
    for (int index = 0; index < m_form.StatusBar1.panelCount(); ++index) {
        right += scaled(m_form.StatusBar1.panel(index).Width, m_dpi);
        edges.push_back(right);
    }
    if (!edges.empty())
        edges.back() = -1;
    SendMessageW(m_statusBar, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    // One entry for each panel, as mirrorStatusBar() expects; the placeholder differs from the
    // model's text, so each panel is sent again.
    m_panelTexts.assign(edges.size(), std::wstring(1, L'\n')); // never a real text
    mirrorStatusBar();
}

// Labels size themselves to their caption, growing to the right.
void FormControls::placeLabel(Child &child)
{
    const HDC dc = GetDC(child.window);
    // A DC from GetDC does not carry the font set with WM_SETFONT, so it is selected here for
    // measuring. The old one goes back before the DC is released.
    const HGDIOBJ old = SelectObject(dc, fontFor(child.definition->font));
    SIZE extent{};
    GetTextExtentPoint32W(dc, child.text.c_str(), static_cast<int>(child.text.size()), &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(child.window, dc);
    SetWindowPos(child.window, nullptr, scaled(child.definition->left, m_dpi),
                 scaled(child.definition->top, m_dpi), extent.cx, metrics.tmHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormControls::setText(Child &child, const std::string &utf8)
{
    std::wstring text = widen(utf8);
    if (text == child.text)
        return;
    child.text = std::move(text);
    SetWindowTextW(child.window, child.text.c_str());
}

void FormControls::mirror(Child &child)
{
    switch (child.definition->kind) {
    case ControlKind::Label: {
        const auto &label = m_form.control<TLabel>(child.definition->name);
        // setText() does not tell whether it changed anything, so the old text is kept to compare;
        // an unchanged one needs no new measuring.
        const std::wstring before = child.text;
        setText(child, label.caption());
        if (child.text != before)
            placeLabel(child);
        // The colour is painted from the model on WM_CTLCOLORSTATIC.
        InvalidateRect(child.window, nullptr, TRUE);
        break;
    }
    case ControlKind::Button: {
        const auto &button = m_form.control<TButton>(child.definition->name);
        setText(child, button.caption());
        if ((IsWindowEnabled(child.window) != FALSE) != button.enabled())
            EnableWindow(child.window, button.enabled());
        break;
    }
    case ControlKind::RadioButton: {
        const auto &radio = m_form.control<TRadioButton>(child.definition->name);
        setText(child, radio.caption());
        const WPARAM state = radio.checked() ? BST_CHECKED : BST_UNCHECKED;
        // BM_SETCHECK sends no BN_CLICKED, so mirroring the model does not come back as a click.
        if (static_cast<WPARAM>(SendMessageW(child.window, BM_GETCHECK, 0, 0)) != state)
            SendMessageW(child.window, BM_SETCHECK, state, 0);
        updateRadioTabStops();
        break;
    }
    default: break;
    }
}

void FormControls::mirrorStatusBar()
{
    const TStatusBar &model = m_form.StatusBar1;
    for (int index = 0; index < model.panelCount(); ++index) {
        std::wstring text = widen(model.panel(index).Text);
        auto &shown = m_panelTexts.at(static_cast<std::size_t>(index));
        if (text == shown)
            continue;
        // Stored first, so that the pointer sent refers to the remembered text.
        shown = std::move(text);
        SendMessageW(m_statusBar, SB_SETTEXTW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(shown.c_str()));
    }
}

bool FormControls::command(WORD id, WORD notification)
{
    // IDOK and IDCANCEL, which the dialog manager sends for Enter and Esc, lie below kFirstId and
    // are turned away here. The test also keeps the subtraction below from going negative.
    if (id < kFirstId || notification != BN_CLICKED)
        return false;
    const std::size_t index = id - kFirstId;
    const auto definitions = controlDefinitions();
    if (index >= definitions.size())
        return false;
    switch (definitions[index].kind) {
    case ControlKind::Button: m_form.control<TButton>(definitions[index].name).click(); return true;
    case ControlKind::RadioButton: {
        m_form.control<TRadioButton>(definitions[index].name).click();
        // A click on the checked button changes nothing in the model: the
        // window shows the model again whatever the button did.
        for (Child &child : m_children) {
            // Compares addresses, so controlDefinitions() must refer to the same storage on each
            // call.
            if (child.definition == &definitions[index])
                mirror(child);
        }
        return true;
    }
    default: return false;
    }
}

LRESULT FormControls::colorStatic(HDC dc, HWND window) const
{
    // Radio buttons send WM_CTLCOLORSTATIC too; they keep these defaults, and a label then
    // replaces the text colour. The brush returned belongs to the system and must not be deleted.
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    for (const Child &child : m_children) {
        if (child.window != window || child.definition->kind != ControlKind::Label)
            continue;
        const auto &label = m_form.control<TLabel>(child.definition->name);
        SetTextColor(dc, colorRef(label.fontColor()));
    }
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void FormControls::paintBevels(HDC dc) const
{
    for (const ControlDefinition *bevel : m_bevels) {
        RECT rect = placeOf(*bevel);
        // A raised box of one-pixel lines.
        // The form's raised frame: two lines, as the Qt window draws it.
        DrawEdge(dc, &rect, EDGE_RAISED, BF_RECT);
    }
}

RECT FormControls::placeOf(const ControlDefinition &definition) const
{
    // Scales the width by itself, as layout() does, so that rounding agrees with the children. At
    // 144 dpi, left 1 and width 1 give 2 + 2 = 4, whereas scaling the right edge 2 would give 3.
    const int left = scaled(definition.left, m_dpi);
    const int top = scaled(definition.top, m_dpi);
    return {left, top, left + scaled(definition.width, m_dpi),
            top + scaled(definition.height, m_dpi)};
}

HWND FormControls::window(std::string_view name) const
{
    if (name == "StatusBar1")
        return m_statusBar;
    for (const Child &child : m_children) {
        if (name == child.definition->name)
            return child.window;
    }
    return nullptr;
}

HWND FormControls::firstTabStop() const
{
    // With no control to start from, the search begins at the front of the z-order that
    // orderTabStops() set.
    return GetNextDlgTabItem(m_parent, nullptr, FALSE);
}

HFONT FormControls::fontFor(FontRole role) const
{
    // Null until layout() has made the fonts; WM_SETFONT takes that as the system font.
    const auto found = m_fonts.find(role);
    return found == m_fonts.end() ? nullptr : found->second;
}

} // namespace pinlamp::win32view
