#pragma once

#include "tester/controls.h"

#include <span>
#include <string_view>

namespace pinlamp {

inline constexpr const char *kApplicationTitle = "Pinlamp";

enum class ControlKind { Label, Bevel, Button, RadioButton, StatusBar, Timer, MainMenu };
enum class FontRole { Window, Indicator, Heading, LineName, System };

// One control of the form, in creation order.
struct ControlDefinition {
    const char *name;
    ControlKind kind;
    int left, top, width, height;
    const char *caption;
    const char *hint;      // empty: no hint
    FontRole font;
    int tabOrder;          // -1: not a tab stop
    const char *event;     // handler bound to OnClick or OnTimer; empty: none
};

struct MenuDefinition {
    const char *name;
    const char *parent;    // empty: an item of the menu bar
    const char *caption;
    const char *event;
};

struct PanelDefinition {
    const char *text;
    int width;
};

// The window as the form stores it, at 96 pixels per inch.
struct WindowDefinition {
    const char *caption = kApplicationTitle;
    int width = 375;
    int height = 421;
    // What the outer size leaves for the area below the menu bar with
    // classic frame metrics (4-pixel sizing frame, 19-pixel caption and menu).
    int clientWidth = 367;
    int clientHeight = 375;
    TColor color = clBtnFace;
    int timerInterval = 10;
};

inline constexpr WindowDefinition kWindow{};

TFont fontFor(FontRole role);
std::span<const ControlDefinition> controlDefinitions();
std::span<const MenuDefinition> menuDefinitions();
std::span<const PanelDefinition> panelDefinitions();
const ControlDefinition &controlDefinition(std::string_view name);
const MenuDefinition &menuDefinition(std::string_view name);

} // namespace pinlamp
