// A system with neither ppdev nor Windows' port access: the virtual PC's
// port driver is all there is.
#include "cli/commands/common.h"

namespace pinlamp::cli::systemports {

const char *const kPortHelp =
    "or 0x378, 0x278, 0x3BC (the port driver reaches no other base)\n";

const char *const kLatchNote =
    "On a real port the latches keep their values after the program ends; on the\n"
    "virtual PC each run starts afresh.\n";

const char *const kRealtimeHelp =
    "run the port's thread in real time where the system has\n"
    "such a mode; this one has none, which is said, and the\n"
    "run goes on";

} // namespace pinlamp::cli::systemports
