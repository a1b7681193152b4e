#include "cli/commands/common.h"

namespace pinlamp::cli::systemports {

const char *const kPortHelp =
    "or any base such as 0xD010 (the port driver reaches only 0x378,\n"
    "0x278 and 0x3BC; another base, through the port-I/O library)\n";

const char *const kLatchNote =
    "On a real port the latches keep their values after the program ends; on the\n"
    "virtual PC each run starts afresh.\n";

} // namespace pinlamp::cli::systemports
