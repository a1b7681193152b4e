// The form's controls by name and type, and the binding of the events that
// its definition names.
#include "tester/form_definition.h"
#include "window_fixture.h"

#include <gmock/gmock.h>

#include <stdexcept>

using namespace pinlamp;
using namespace pinlamp::testing;

namespace {

// Checks that the form's controls can be looked up by name and type, and that an event name from
// the definition leads to its handler. Lookups and bindings go through the form, and a wrong name,
// type or event throws std::logic_error at the call instead of failing later at a click. The
// registry beneath is also tested without a form, for its rule that a name belongs to one control.
TEST_F(WindowTest, EveryControlOfTheDefinitionIsFoundByNameAndKind)
{
    form = std::make_unique<TForm1>(pc, pc, host);
    for (const ControlDefinition &definition : controlDefinitions()) {
        TControl *control = form->control(definition.name);
        EXPECT_EQ(control->name(), definition.name);
        // The typed lookup throws when the control has another type, so each case proves that the
        // definition's kind and the control's class agree. A new kind needs a case here, or its
        // controls are checked by name only.
        switch (definition.kind) {
        case ControlKind::Label: EXPECT_NO_THROW(form->control<TLabel>(definition.name)); break;
        case ControlKind::Bevel: EXPECT_NO_THROW(form->control<TBevel>(definition.name)); break;
        case ControlKind::Button: EXPECT_NO_THROW(form->control<TButton>(definition.name)); break;
        case ControlKind::RadioButton:
            EXPECT_NO_THROW(form->control<TRadioButton>(definition.name));
            break;
        case ControlKind::StatusBar:
            EXPECT_NO_THROW(form->control<TStatusBar>(definition.name));
            break;
        case ControlKind::Timer: EXPECT_NO_THROW(form->control<TTimer>(definition.name)); break;
        case ControlKind::MainMenu: EXPECT_NO_THROW(form->control<TMainMenu>(definition.name)); break;
        }
    }
    for (const MenuDefinition &definition : menuDefinitions())
        EXPECT_NO_THROW(form->control<TMenuItem>(definition.name)) << definition.name;
    // Comparing addresses shows that the lookup returns the form's own member and not a copy.
    EXPECT_EQ(&form->control<TLabel>("Label3"), &form->Label3);
}

TEST_F(WindowTest, LookupByAWrongNameOrTypeFailsLoudly)
{
    form = std::make_unique<TForm1>(pc, pc, host);
    EXPECT_THROW(form->control("Label99"), std::logic_error);
    // Names are case-sensitive: Label1 exists, label1 does not.
    EXPECT_THROW(form->control<TLabel>("label1"), std::logic_error);
    // From here on the names exist and only the requested type is wrong.
    EXPECT_THROW(form->control<TButton>("Label1"), std::logic_error);
    EXPECT_THROW(form->control<TRadioButton>("Button1"), std::logic_error);
    EXPECT_THROW(form->control<TMenuItem>("Timer1"), std::logic_error);
}

// A control and event pair that bindEvent must refuse.
struct BadBinding {
    const char *control;
    const char *event;
};

TEST_F(WindowTest, EventWithoutAHandlerOrControlIsAnErrorWhenBound)
{
    form = std::make_unique<TForm1>(pc, pc, host);
    const BadBinding rows[] = {
        {"Button1", "Button1Clik"}, // no such handler
        {"Button1", ""},
        {"Button9", "Button1Click"}, // no such control
        {"Label1", "Button1Click"},  // a label has no event
        {"Bevel1", "Timer1Timer"},
    };
    // Nothing is clicked, so the exception must come from the binding itself.
    for (const BadBinding &row : rows)
        EXPECT_THROW(form->bindEvent(row.control, row.event), std::logic_error)
            << row.control << " " << row.event;
}

TEST_F(WindowTest, DefinitionsEventsReachTheirHandlers)
{
    start();
    form->control<TButton>("ButtonStrobe").click();
    EXPECT_EQ(form->LabelStrobe.caption(), "High");
    form->control<TMenuItem>("LPT21").click();
    EXPECT_EQ(form->LPT21.caption(), "LPT2 Yes!");
    // Button1 now runs the handler of Button2, so it is Label2 that turns from "Low" to "High".
    form->bindEvent("Button1", "Button2Click"); // a rebinding takes effect
    form->Button1.click();
    EXPECT_EQ(form->Label2.caption(), "High");
}

TEST(ControlRegistry, SecondControlOfOneNameIsRefused)
{
    ControlRegistry controls;
    // This control has to stay alive while the second is constructed, since its entry is what the
    // second collides with. The captions differ, which leaves the name as the reason for the
    // refusal.
    TLabel first("Label1", "a", clRed, &controls);
    EXPECT_THROW(TLabel("Label1", "b", clRed, &controls), std::logic_error);
}

} // namespace
