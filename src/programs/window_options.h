#pragma once

#include "ports/port_id.h"
#include "system/system.h"

#include <string>
#include <string_view>
#include <vector>

// The options of the tester window programs, Qt's and Win32's alike.
namespace pinlamp::programs {

struct WindowOptions {
    sys::Options system;
    // The ports that the menu's LPT1 and LPT2 entries reach.
    ports::PortId lpt1 = ports::PortId::lpt(1);
    ports::PortId lpt2 = ports::PortId::lpt(2);
    // Opens the live trace of the lines beside the window at start-up.
    bool trace = false;
};

enum class Parsed { Run, Help, Version, Error };

// Reads the words after the program's name: --virtual[=SCENARIO],
// --trace, --lpt1 PORT, --lpt2 PORT (or --lpt1=PORT), --help/-h (and `extraHelp`,
// such as Windows' /?) and --version. On Error, `error` says why in one
// line.
Parsed parseWindowOptions(const std::vector<std::string> &words, WindowOptions &options,
                          std::string &error, const char *extraHelp = nullptr);

// Where a help is shown. A console has a fixed-width font, in which rows
// line up in columns of spaces. A message box sets its text in a
// proportional font and wraps long lines itself, so columns made of spaces
// fall apart there: each option heads a paragraph of its own instead.
enum class HelpLayout { Console, Box };

// The help for the options above, after the usage line, with the rows of
// the help itself (`helpNames`: "--help", or "--help, /?") and the version.
std::string windowOptionsHelp(HelpLayout layout = HelpLayout::Console,
                              const char *helpNames = "--help");

// `text`, written with a console's line breaks, as `layout` shows a
// paragraph: a box joins its lines, since it wraps them itself.
std::string helpParagraph(std::string_view text, HelpLayout layout);

// One line for each menu entry that reaches another port than its own:
// "LPT1 reaches the port at 0xD010 instead of the port at 0x378". Said on
// standard error, since the menu keeps its captions.
std::vector<std::string> portMapNotes(const WindowOptions &options);

} // namespace pinlamp::programs
