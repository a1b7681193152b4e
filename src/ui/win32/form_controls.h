#pragma once

// Before <windows.h>, which defines the names of its constants as macros.
#include "tester/lpt.h"
#include "tester/form_definition.h"
#include "ui/win32/dpi.h"

#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pinlamp {
class TForm1;
}

namespace pinlamp::win32view {

// The form's controls as child windows of the main window, built from the
// form definition: STATIC labels, BUTTON buttons and radio buttons, the
// status bar and the hints; the bevels are drawn on the window's face.
// Mirrors the model's controls onto them and turns their clicks into the
// model's.
class FormControls {
public:
    static constexpr int kFirstId = 100;

    explicit FormControls(TForm1 &form);
    ~FormControls();
    FormControls(const FormControls &) = delete;
    FormControls &operator=(const FormControls &) = delete;

    void create(HWND parent, HINSTANCE instance, int dpi);
    // Places and fonts for that density (also when the window moves to a
    // monitor with another one).
    void layout(int dpi);

    // The child window of a control; none for a bevel.
    HWND window(std::string_view name) const;
    // Where the form places a control at the current density.
    RECT placeOf(const ControlDefinition &definition) const;
    // WM_PAINT of the parent.
    void paintBevels(HDC dc) const;
    HWND statusBar() const { return m_statusBar; }
    HWND firstTabStop() const;

    // WM_COMMAND from a child; true when it was a control's click.
    bool command(WORD id, WORD notification);
    // WM_CTLCOLORSTATIC: the label's colour on the window's face.
    LRESULT colorStatic(HDC dc, HWND child) const;
    // WM_SIZE of the parent: the status bar keeps to the bottom edge.
    void parentResized();

private:
    struct Child {
        const ControlDefinition *definition;
        HWND window;
        std::wstring text; // what the window shows, to skip unchanged texts
    };

    void createChild(const ControlDefinition &definition, std::size_t index, HINSTANCE instance);
    void createStatusBar(HINSTANCE instance);
    void createHints(HINSTANCE instance);
    void mirror(Child &child);
    void mirrorStatusBar();
    void setText(Child &child, const std::string &utf8);
    void placeLabel(Child &child);
    void orderTabStops();
    void updateRadioTabStops();
    HFONT fontFor(FontRole role) const;

    TForm1 &m_form;
    HWND m_parent = nullptr;
    HWND m_statusBar = nullptr;
    HWND m_hints = nullptr;
    int m_dpi = kFormDpi;
    std::vector<Child> m_children;
    std::vector<const ControlDefinition *> m_bevels;
    std::vector<std::wstring> m_panelTexts;
    std::map<FontRole, HFONT> m_fonts;
};

} // namespace pinlamp::win32view
