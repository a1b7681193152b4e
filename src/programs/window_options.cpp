/*
 * Turns a window program's command line into WindowOptions, writes the help for those options, and
 * reports menu entries pointed at other ports. parseWindowOptions lets CLI11 split the words, then
 * makes its own checks in a fixed order, and its result tells the caller whether to run, show a
 * text or stop. windowOptionsHelp feeds the same option texts to both layouts: consoleRows pads
 * them into columns, helpParagraph joins their lines for a box. portMapNotes works on the options
 * once a parse has filled them.
 */
#include "programs/window_options.h"

#include "ports/hex_text.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace pinlamp::programs {

// Use `options` only after Run. On Error it may be partly filled: --trace is written by the parse
// itself, and a good --lpt1 is stored before a bad --lpt2 is refused.
Parsed parseWindowOptions(const std::vector<std::string> &words, WindowOptions &options,
                          std::string &error, const char *extraHelp)
{
    // Looked for before the parse and at any position, so it wins over every error, even where it
    // stands as another option's value.
    if (extraHelp && std::find(words.begin(), words.end(), extraHelp) != words.end())
        return Parsed::Help;

    CLI::App app;
    // Without arguments this removes CLI11's built-in help flag, which would throw a ParseError
    // and so end as an error below instead of as Help.
    app.set_help_flag();
    // Unknown words are collected for remaining() instead of throwing, so that --help and
    // --version still win over them.
    app.allow_extras();
    bool help = false;
    bool version = false;
    std::string scenario;
    std::string lpt[2];
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    // A scenario only after '=': the word after --virtual stays a word.
    CLI::Option *useVirtual = app.add_flag("--virtual{}", scenario);
    app.add_flag("--trace", options.trace);
    CLI::Option *lptOption[2] = {app.add_option("--lpt1", lpt[0]), app.add_option("--lpt2", lpt[1])};

    // CLI11 takes the words last first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app.parse(std::move(reversed));
    } catch (const CLI::ArgumentMismatch &) {
        // An option at the end without its value.
        for (CLI::Option *option : lptOption) {
            // With the words `--trace --lpt1` the last one names the culprit, and the message is
            // "--lpt1: needs a port".
            if (!words.empty() && words.back() == option->get_name()) {
                error = option->get_name() + ": needs a port";
                return Parsed::Error;
            }
        }
        error = "an option lacks its value";
        return Parsed::Error;
    } catch (const CLI::ParseError &failure) {
        // ArgumentMismatch derives from ParseError, so this handler has to stay the second one.
        error = failure.what();
        return Parsed::Error;
    }
    // Help goes before version, and both before unknown words: `--bogus --version` gives Version.
    // The port names are not looked at by then.
    if (help)
        return Parsed::Help;
    if (version)
        return Parsed::Version;
    if (const auto extras = app.remaining(); !extras.empty()) {
        error = "unknown option '" + extras.front() + "'";
        return Parsed::Error;
    }
    // The count decides, not the text, so a bare --virtual selects the virtual PC too.
    if (useVirtual->count() > 0)
        options.system = {true, scenario};
    ports::PortId *given[] = {&options.lpt1, &options.lpt2};
    for (std::size_t i = 0; i < 2; ++i) {
        // An option that was not given leaves the port already in `options`.
        if (lptOption[i]->count() == 0)
            continue;
        std::string reason;
        const auto id = ports::parsePortId(lpt[i], reason);
        if (!id) {
            // parsePortId gives only the reason; the option's name is put in front here.
            error = lptOption[i]->get_name() + ": " + reason;
            return Parsed::Error;
        }
        *given[i] = *id;
    }
    return Parsed::Run;
}

namespace {

// An option as the help shows it: its names, and what it does with a
// console's line breaks.
struct HelpRow {
    std::string names;
    std::string text;
};

// The column at which every description line starts, counted from 0.
constexpr std::size_t kConsoleColumn = 24;

std::string consoleRows(const std::vector<HelpRow> &rows)
{
    std::string help;
    for (const HelpRow &row : rows) {
        std::string line = "  " + row.names;
        std::string_view text = row.text;
        // Names need two spaces after them to share a line with their text. "--virtual[=SCENARIO]"
        // just fits: 2 + 20 + 2 = 24. "--lpt1 PORT, --lpt2 PORT" makes 28 and gets a line of its
        // own.
        if (line.size() + 2 > kConsoleColumn) {
            help += line + "\n";
            line.clear();
        }
        for (;;) {
            const std::size_t end = text.find('\n');
            // Pads the names on the first pass; later passes, and names that had their own line,
            // start from an empty `line` and get 24 spaces.
            line.resize(kConsoleColumn, ' ');
            help += line.append(text.substr(0, end)) + "\n";
            line.clear();
            // Tested after the append, so the last piece, which has no line break, is still
            // written.
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
    }
    return help;
}

// The scenarios and faults as a list that a box wraps: a name, then what it does.
std::string boxList(const std::vector<sys::HelpRow> &rows)
{
    std::string list;
    for (const sys::HelpRow &row : rows)
        list += "\u2022 " + row.name + ": " + helpParagraph(row.text, HelpLayout::Box);
    return list;
}

} // namespace

std::string helpParagraph(std::string_view text, HelpLayout layout)
{
    std::string paragraph;
    for (const char c : text)
        paragraph += layout == HelpLayout::Box && c == '\n' ? ' ' : c;
    // A line break at the end of a box text has become a space by now and is cut here: "a\nb\n"
    // gives "a b" and one line break. A console text loses trailing spaces only.
    while (!paragraph.empty() && paragraph.back() == ' ')
        paragraph.pop_back();
    return paragraph + "\n";
}

std::string windowOptionsHelp(HelpLayout layout, const char *helpNames)
{
    // Ports can be given as device files only where the system names them so; the help mentions
    // them there alone.
    const bool devices = ports::systemNaming() == ports::Naming::WithDevices;
    const std::string virtualText = "run on a simulated PC instead of the real ports;\n"
                                    "SCENARIO is one of these (default demo):";
    const std::string lptStart =
        std::string("the port that the menu's LPT1 or LPT2 entry reaches:\n"
                    "a base address such as 0xD010") +
        (devices ? " or a device such as\n/dev/parport2" : "") + "; the menu keeps its captions,\n";
    // Empty where devices can be named, so both layouts test it before they add a separator.
    const std::string lptRest = devices ? "" : "(another base through the port-I/O library only)";
    const HelpRow traceRow{"--trace", "open the live trace of the 17 lines beside the\nwindow, as its menu item Осциллограмма does"};
    const HelpRow helpRow{helpNames, "show this help and exit"};
    const HelpRow versionRow{"--version", "show the version and exit"};
    if (layout == HelpLayout::Console) {
        // The text of --virtual ends in a colon that introduces the scenarios, so they go between
        // two calls of consoleRows.
        return consoleRows({{"--virtual[=SCENARIO]", virtualText}}) + sys::scenarioHelp() +
               consoleRows({{"--lpt1 PORT, --lpt2 PORT",
                             lptStart + "and a line on standard error names the port reached" +
                                 (lptRest.empty() ? "" : "\n" + lptRest)},
                            traceRow,
                            helpRow,
                            versionRow});
    }
    // A program started from Explorer has no standard error to speak of:
    // the note on the port reached is seen in a console only.
    const auto entry = [](const HelpRow &row) {
        return row.names + ": " + helpParagraph(row.text, HelpLayout::Box);
    };
    // Each entry and list already ends its last line, so every "\n" added here leaves a blank line
    // between paragraphs.
    return entry({"--virtual[=SCENARIO]", virtualText}) + boxList(sys::scenarioRows()) + "\n" +
           sys::faultsHeading() + "\n" + boxList(sys::faultRows()) + "\n" +
           entry({"--lpt1 PORT, --lpt2 PORT",
                  lptStart + "and, when the program was started from a console, a line there\n"
                             "names the port reached" +
                      (lptRest.empty() ? "" : " " + lptRest)}) +
           "\n" + entry(traceRow) + "\n" + entry(helpRow) + "\n" + entry(versionRow);
}

std::vector<std::string> portMapNotes(const WindowOptions &options)
{
    std::vector<std::string> notes;
    const ports::PortId *given[] = {&options.lpt1, &options.lpt2};
    const ports::PortId owns[] = {ports::PortId::lpt(1), ports::PortId::lpt(2)};
    for (std::size_t i = 0; i < 2; ++i) {
        const ports::PortId &id = *given[i];
        const ports::PortId &own = owns[i];
        // With the default ports nothing is noted and the result is empty.
        if (id == own)
            continue;
        // standard() is followed unchecked, which holds for `own`, always LPT1 or LPT2, but would
        // not for `id`, which may be no standard port.
        notes.push_back(std::string(own.standard()->name) + " reaches " +
                        (id.kind() == ports::PortId::Kind::Device ? id.devicePath()
                                                                  : "the port at " + hex(id.base())) +
                        " instead of the port at " + hex(own.base()));
    }
    return notes;
}

} // namespace pinlamp::programs
