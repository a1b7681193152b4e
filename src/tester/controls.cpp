/*
 * Finds a form's controls by name and lets radio buttons uncheck each other.
 */
#include "tester/controls.h"

namespace pinlamp {

TControl::TControl(std::string name, ControlRegistry *registry) : m_name(std::move(name))
{
    if (registry)
        registry->add(*this);
}

void ControlRegistry::add(TControl &control)
{
    for (const TControl *known : m_controls) {
        if (known->name() == control.name())
            throw std::logic_error("control " + control.name() + " registered twice");
    }
    m_controls.push_back(&control);
}

TControl &ControlRegistry::find(std::string_view name) const
{
    for (TControl *control : m_controls) {
        if (control->name() == name)
            return *control;
    }
    throw std::logic_error("the form has no control " + std::string(name));
}

void TRadioButton::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    // The state is stored before the siblings change. Unchecking a sibling returns before this
    // loop, so the calls cannot circle back, and the click handler runs last, when the whole group
    // is settled.
    assign(m_checked, checked);
    if (!checked)
        return;
    for (TRadioButton *sibling : m_siblings)
        sibling->setChecked(false);
    fireClick();
}

} // namespace pinlamp
