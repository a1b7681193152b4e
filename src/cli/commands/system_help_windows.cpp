/*
 * Supplies the help's wording for Windows: the bases within reach, what stays on the port
 * afterwards and what real time means here.
 */
#include "cli/commands/common.h"

namespace pinlamp::cli::systemports {

const char *const kPortHelp =
    "or any base such as 0xD010 (the port driver reaches only 0x378,\n"
    "0x278 and 0x3BC; another base, through the port-I/O library)\n";

const char *const kLatchNote =
    "On a real port the latches keep their values after the program ends; on the\n"
    "virtual PC each run starts afresh.\n";

// Ends without a newline, unlike the two texts above.
const char *const kRealtimeHelp =
    "run the port's thread at time-critical priority with a\n"
    "1 ms system timer; where Windows refuses, says why and\n"
    "runs without";

} // namespace pinlamp::cli::systemports
