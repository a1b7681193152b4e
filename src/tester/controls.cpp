#include "tester/controls.h"

namespace pinlamp {

void TRadioButton::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    assign(m_checked, checked);
    if (!checked)
        return;
    for (TRadioButton *sibling : m_siblings)
        sibling->setChecked(false);
    fireClick();
}

} // namespace pinlamp
