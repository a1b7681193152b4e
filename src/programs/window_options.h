#pragma once

#include "ports/port_id.h"
#include "system/system.h"

#include <string>
#include <vector>

// The options of the tester window programs, Qt's and Win32's alike.
namespace pinlamp::programs {

struct WindowOptions {
    sys::Options system;
    // The ports that the menu's LPT1 and LPT2 entries reach.
    ports::PortId lpt1 = ports::PortId::lpt(1);
    ports::PortId lpt2 = ports::PortId::lpt(2);
};

enum class Parsed { Run, Help, Version, Error };

// Reads the words after the program's name: --virtual[=SCENARIO],
// --lpt1 PORT, --lpt2 PORT (or --lpt1=PORT), --help/-h (and `extraHelp`,
// such as Windows' /?) and --version. On Error, `error` says why in one
// line.
Parsed parseWindowOptions(const std::vector<std::string> &words, WindowOptions &options,
                          std::string &error, const char *extraHelp = nullptr);

// The rows of the help for the options above, after the usage line.
std::string windowOptionsHelp();

// One line for each menu entry that reaches another port than its own:
// "LPT1 reaches the port at 0xD010 instead of the port at 0x378". Said on
// standard error, since the menu keeps its captions.
std::vector<std::string> portMapNotes(const WindowOptions &options);

} // namespace pinlamp::programs
