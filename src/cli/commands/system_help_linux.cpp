/*
 * Supplies the help's wording for Linux. A const pointer at namespace scope is private to its file
 * unless an extern declaration comes first, so the include must stay.
 */
#include "cli/commands/common.h"

namespace pinlamp::cli::systemports {

// Starts in lower case because it continues the tool's --port text after "LPT3 (0x3BC),".
const char *const kPortHelp = "any base address such as 0xD010, or a device such as\n"
                              "/dev/parport2\n";

const char *const kLatchNote =
    "On a real port the data latch keeps its value after the program ends. The\n"
    "control lines (strobe, autolf, init, selectin) and the direction do not: the\n"
    "kernel sets them to its idle state (control 0x0C) when the next program claims\n"
    "the port, this one's next run too. On the virtual PC each run starts afresh.\n";

const char *const kRealtimeHelp =
    "run the port's thread in real time (SCHED_FIFO, memory\n"
    "locked); where the system refuses, says why and how to\n"
    "allow it, and runs without";

} // namespace pinlamp::cli::systemports
