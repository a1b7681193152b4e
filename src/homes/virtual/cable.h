#pragma once

namespace pinlamp::virtualpc {

class VirtualPc;

// A cable from LPT1's data pins (2 to 9) to LPT2's, pin for pin: each side
// sees what the other's port drives, when it drives its data lines.
void attachCable(VirtualPc &pc);

} // namespace pinlamp::virtualpc
