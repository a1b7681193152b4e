#pragma once

#include "tester/lpt.h"

namespace pinlamp {

// The window-wide variables back at their values at load, so that no test
// starts from what the one before left: every view's tests begin here.
inline void resetWindowGlobals()
{
    Form1 = nullptr;
    OutputMode = false;
    PortSetting.clear();
    ControlShadow = DataShadow = StatusShadow = 0;
}

} // namespace pinlamp
