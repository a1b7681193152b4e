/*
 * Describes the form as constant tables of controls, menu items and status panels, with lookups by
 * name and a font for each role. The form's constructor in lpt.cpp takes captions and starting
 * colours from here, then walks the control and menu tables to bind each named event to a method.
 * A name or event changed here must therefore change there too, or construction throws. The tables
 * are static, so the spans and references handed out stay valid while the program runs.
 */
#include "tester/form_definition.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace pinlamp {

namespace {

using K = ControlKind;
using F = FontRole;

// Rows follow a grid: the button for DATA n has its top at 44 + 32n and its indicator at 52 + 32n,
// so DATA 3 gives 140 and 148. Its hint names pin n + 2. Tab order runs without gaps from 0 to 13
// through the buttons and radio buttons. The status bar ends at 356 + 19 = 375, the window's
// client height. The timer and the main menu have no place on the form, so their geometry is zero.
constexpr ControlDefinition kControls[] = {
    {"Label1", K::Label, 112, 52, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Label2", K::Label, 112, 84, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Label3", K::Label, 112, 116, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Label4", K::Label, 112, 148, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Label5", K::Label, 112, 180, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Label6", K::Label, 112, 212, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Label7", K::Label, 112, 244, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Label8", K::Label, 112, 276, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Bevel1", K::Bevel, 16, 36, 153, 301, "", "", F::Window, -1, ""},
    {"Label9", K::Label, 36, 8, 108, 19, "Шина данных:", "", F::Heading, -1, ""},
    {"Label10", K::Label, 192, 8, 149, 19, "Выходные сигналы:", "", F::Heading, -1, ""},
    {"Bevel2", K::Bevel, 192, 36, 141, 141, "", "", F::Window, -1, ""},
    {"LabelStrobe", K::Label, 296, 52, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"LabelAutoLF", K::Label, 296, 84, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"LabelInit", K::Label, 296, 116, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"LabelSelectIn", K::Label, 296, 148, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Bevel3", K::Bevel, 192, 208, 141, 129, "", "", F::Window, -1, ""},
    {"Label11", K::Label, 192, 184, 136, 19, "Входные сигналы:", "", F::Heading, -1, ""},
    {"LabelAck_name", K::Label, 204, 216, 31, 16, "Ack:", "Вывод 10", F::LineName, -1, ""},
    {"LabelBusy_name", K::Label, 204, 240, 39, 16, "Busy:", "Вывод 11", F::LineName, -1, ""},
    {"LabelPaperEnd_name", K::Label, 204, 264, 74, 16, "PaperEnd:", "Вывод 12", F::LineName, -1,
     ""},
    {"LabelSelect_name", K::Label, 204, 288, 49, 16, "Select:", "Вывод 13", F::LineName, -1, ""},
    {"LabelError_name", K::Label, 204, 312, 39, 16, "Error:", "Вывод 15", F::LineName, -1, ""},
    {"Bevel4", K::Bevel, 284, 36, 49, 141, "", "", F::Window, -1, ""},
    {"LabelAck", K::Label, 296, 216, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"LabelBusy", K::Label, 296, 240, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"LabelPaperEnd", K::Label, 296, 264, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"LabelSelect", K::Label, 296, 288, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"LabelError", K::Label, 296, 312, 20, 13, "Low", "", F::Indicator, -1, ""},
    {"Bevel5", K::Bevel, 284, 208, 49, 129, "", "", F::Window, -1, ""},
    {"Bevel7", K::Bevel, 16, 304, 153, 33, "", "", F::Window, -1, ""},
    {"Button1", K::Button, 40, 44, 49, 25, "DATA 0", "Вывод 2", F::Window, 0, "Button1Click"},
    {"Button2", K::Button, 40, 76, 49, 25, "DATA 1", "Вывод 3", F::Window, 1, "Button2Click"},
    {"Button3", K::Button, 40, 108, 49, 25, "DATA 2", "Вывод 4", F::Window, 2, "Button3Click"},
    {"Button4", K::Button, 40, 140, 49, 25, "DATA 3", "Вывод 5", F::Window, 3, "Button4Click"},
    {"Button5", K::Button, 40, 172, 49, 25, "DATA 4", "Вывод 6", F::Window, 4, "Button5Click"},
    {"Button6", K::Button, 40, 204, 49, 25, "DATA 5", "Вывод 7", F::Window, 5, "Button6Click"},
    {"Button7", K::Button, 40, 236, 49, 25, "DATA 6", "Вывод 8", F::Window, 6, "Button7Click"},
    {"Button8", K::Button, 40, 268, 49, 25, "DATA 7", "Вывод 9", F::Window, 7, "Button8Click"},
    {"RadioButton1", K::RadioButton, 24, 312, 65, 17, "Выходы", "", F::Window, 8,
     "RadioButton1Click"},
    {"RadioButton2", K::RadioButton, 100, 312, 57, 17, "Входы", "", F::Window, 9,
     "RadioButton2Click"},
    {"ButtonStrobe", K::Button, 204, 44, 75, 25, "Strobe", "Вывод 1", F::Window, 10,
     "ButtonStrobeClick"},
    {"ButtonAutoLF", K::Button, 204, 76, 75, 25, "AutoLF", "Вывод 14", F::Window, 11,
     "ButtonAutoLFClick"},
    {"ButtonInit", K::Button, 204, 108, 75, 25, "Init", "Вывод 16", F::Window, 12,
     "ButtonInitClick"},
    {"ButtonSelectIn", K::Button, 204, 140, 75, 25, "SelectIn", "Вывод 17", F::Window, 13,
     "ButtonSelectInClick"},
    {"StatusBar1", K::StatusBar, 0, 356, 367, 19, "", "", F::System, -1, ""},
    {"Timer1", K::Timer, 0, 0, 0, 0, "", "", F::Window, -1, "Timer1Timer"},
    {"MainMenu1", K::MainMenu, 0, 0, 0, 0, "", "", F::Window, -1, ""},
};

// Each parent stands before its children. N1 and N2 only hold submenus and so name no event, while
// Trace1 sits on the bar and acts itself. LPT11 and LPT21 choose a port; LPT1, despite its name,
// opens a help document. The mark on LPT11 agrees with the port named in the second status panel.
constexpr MenuDefinition kMenu[] = {
    {"N1", "", "Выбрать порт", ""},
    {"LPT11", "N1", "LPT1 Yes!", "LPT11Click"},
    {"LPT21", "N1", "LPT2", "LPT21Click"},
    {"N2", "", "Помощь", ""},
    {"LPT1", "N2", "Интерфейс LPT...", "LPT1Click"},
    {"DB25S1", "N2", "Цоколевка разъема...", "DB25S1Click"},
    {"Trace1", "", "Осциллограмма", "Trace1Click"},
};

// The order matters: the form writes the register text to panel 0 and the selected port to panel 1
// by index.
constexpr PanelDefinition kPanels[] = {
    {"Регистр DR: 0d", 150},
    {"Порт: LPT1", 50},
};

// The comparison is by content, since one side is a string_view. The result refers to the table
// entry itself, not to the span passed in, so it outlives the call. An unknown name throws
// std::out_of_range rather than returning a default.
template <typename T> const T &byName(std::span<const T> table, std::string_view name)
{
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const T &entry) { return name == entry.name; });
    if (found == table.end())
        throw std::out_of_range("no control named " + std::string(name));
    return *found;
}

} // namespace

// At 96 pixels per inch a height of -16 is 16 * 72 / 96 = 12 points. The colour for Indicator is
// the one the form uses for a low line, so the "Low" captions start in the matching colour.
TFont fontFor(FontRole role)
{
    switch (role) {
    case FontRole::Indicator: return {"MS Sans Serif", -11, 1, false, clHotLight};
    case FontRole::Heading: return {"Times New Roman", -16, 204, true, clWindowText};
    case FontRole::LineName: return {"MS Sans Serif", -13, 1, true, clWindowText};
    case FontRole::System: return {"", 0, 1, false, clWindowText};
    // Leaves the switch for the return below, which also gives a result for a value outside the
    // enumeration.
    case FontRole::Window: break;
    }
    return {"MS Sans Serif", -11, 1, false, clWindowText};
}

std::span<const ControlDefinition> controlDefinitions() { return kControls; }
std::span<const MenuDefinition> menuDefinitions() { return kMenu; }
std::span<const PanelDefinition> panelDefinitions() { return kPanels; }

const ControlDefinition &controlDefinition(std::string_view name)
{
    return byName(controlDefinitions(), name);
}

const MenuDefinition &menuDefinition(std::string_view name)
{
    return byName(menuDefinitions(), name);
}

} // namespace pinlamp
