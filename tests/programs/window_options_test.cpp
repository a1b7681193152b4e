// The window programs' options: --virtual, and the ports that the menu's
// LPT1 and LPT2 entries reach, parsed once into their identities.
#include "programs/window_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace pinlamp;
using namespace pinlamp::programs;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(WindowOptions, ReadsVirtualAndTheMenusPorts)
{
    struct Row {
        std::vector<std::string> words;
        Parsed parsed;
        bool useVirtual;
        std::string scenario;
        ports::PortId lpt1, lpt2;
    };
    const ports::PortId lpt1 = ports::PortId::lpt(1), lpt2 = ports::PortId::lpt(2);
    const Row rows[] = {
        {{}, Parsed::Run, false, "", lpt1, lpt2},
        {{"--virtual"}, Parsed::Run, true, "", lpt1, lpt2},
        {{"--virtual="}, Parsed::Run, true, "", lpt1, lpt2},
        {{"--virtual=demo,open:13"}, Parsed::Run, true, "demo,open:13", lpt1, lpt2},
        {{"--lpt1", "0xD010", "--lpt2=LPT1"}, Parsed::Run, false, "", ports::PortId::at(0xD010), lpt1},
        {{"--lpt1", "0x378", "--lpt2", "lpt2"}, Parsed::Run, false, "", lpt1, lpt2},
        {{"--help"}, Parsed::Help, false, "", lpt1, lpt2},
        {{"-h"}, Parsed::Help, false, "", lpt1, lpt2},
        {{"--version"}, Parsed::Version, false, "", lpt1, lpt2},
        {{"--virtualx"}, Parsed::Error, false, "", lpt1, lpt2},
        {{"--virtual", "counter"}, Parsed::Error, true, "", lpt1, lpt2}, // a scenario only after '='
        {{"/?"}, Parsed::Error, false, "", lpt1, lpt2},
    };
    for (const Row &row : rows) {
        WindowOptions options;
        std::string error;
        const std::string shown = row.words.empty() ? "(none)" : row.words[0];
        EXPECT_EQ(parseWindowOptions(row.words, options, error), row.parsed) << shown;
        if (row.parsed != Parsed::Run)
            continue;
        EXPECT_EQ(options.system.useVirtual, row.useVirtual) << shown;
        EXPECT_EQ(options.system.scenario, row.scenario) << shown;
        EXPECT_EQ(options.lpt1, row.lpt1) << shown;
        EXPECT_EQ(options.lpt2, row.lpt2) << shown;
    }
    WindowOptions options;
    std::string error;
    EXPECT_EQ(parseWindowOptions({"/?"}, options, error, "/?"), Parsed::Help);
}

TEST(WindowOptions, SaysWhichEntryReachesAnotherPort)
{
    WindowOptions options;
    std::string error;
    ASSERT_EQ(parseWindowOptions({"--lpt1", "0xD010", "--lpt2=LPT1"}, options, error), Parsed::Run);
    EXPECT_EQ(portMapNotes(options),
              (std::vector<std::string>{"LPT1 reaches the port at 0xD010 instead of the port at 0x378",
                                        "LPT2 reaches the port at 0x378 instead of the port at 0x278"}));
    EXPECT_THAT(windowOptionsHelp(), HasSubstr("--lpt1 PORT, --lpt2 PORT"));
}

// In a console the options line up in columns; in a box, set in a
// proportional font that wraps lines itself, nothing is lined up with
// spaces and no phrase is broken by a line end. Both name every option,
// scenario and fault; the box promises no standard error, which a program
// started from Explorer lacks.
TEST(WindowOptions, HelpIsLaidOutForWhereItIsShown)
{
    const std::string console = windowOptionsHelp(HelpLayout::Console, "--help, /?");
    const std::string box = windowOptionsHelp(HelpLayout::Box, "--help, /?");
    EXPECT_THAT(console, HasSubstr("\n  --help, /?            show this help and exit\n"));
    EXPECT_THAT(console, HasSubstr("a line on standard error names the port reached"));
    for (const std::string name : {"--virtual[=SCENARIO]: ", "--lpt1 PORT, --lpt2 PORT: ",
                                   "--help, /?: ", "--version: "}) {
        EXPECT_THAT(console, HasSubstr(name.substr(0, name.size() - 2))) << name;
        EXPECT_THAT("\n" + box, HasSubstr("\n" + name)) << name;
    }

    EXPECT_THAT(box, Not(HasSubstr("  ")));
    EXPECT_THAT(box, Not(HasSubstr("\n ")));
    EXPECT_THAT(box, Not(HasSubstr("standard error")));
    // Each option's words run on to its end in one line.
    EXPECT_THAT(box, HasSubstr("--lpt1 PORT, --lpt2 PORT: the port that the menu's LPT1 or LPT2 "
                               "entry reaches: a base address such as 0xD010"));
    EXPECT_THAT(box, HasSubstr("; the menu keeps its captions, and, when the program was started "
                               "from a console, a line there names the port reached"));
    for (const auto &rows : {sys::scenarioRows(), sys::faultRows()}) {
        for (const sys::HelpRow &row : rows) {
            // A name too long for the column has a line of its own.
            EXPECT_THAT(console, AnyOf(HasSubstr("  " + row.name + " "),
                                       HasSubstr("  " + row.name + "\n"))) << row.name;
            std::string joined = row.text;
            std::replace(joined.begin(), joined.end(), '\n', ' ');
            EXPECT_THAT(box, HasSubstr("\n\u2022 " + row.name + ": " + joined + "\n")) << row.name;
        }
    }
    EXPECT_EQ(helpParagraph("one\ntwo", HelpLayout::Box), "one two\n");
    EXPECT_EQ(helpParagraph("one\ntwo", HelpLayout::Console), "one\ntwo\n");
}

TEST(WindowOptions, WrongPortsAreClearErrors)
{
    struct Case {
        std::vector<std::string> words;
        const char *error;
    };
    const Case cases[] = {
        {{"--lpt1", "LPT9"}, "--lpt1: 'LPT9' is not a port"},
        {{"--lpt2=0x10000"}, "--lpt2: '0x10000' is not a port"},
        {{"--lpt1"}, "--lpt1: needs a port"},
        {{"--lpt2", "--virtual"}, "--lpt2: '--virtual' is not a port"},
        {{"--bogus"}, "unknown option '--bogus'"},
#ifndef __linux__
        // A base is fine (the port-I/O library reaches it); a device is Linux's.
        {{"--lpt1", "/dev/parport2"}, "--lpt1: '/dev/parport2' is not a port"},
#endif
    };
    for (const Case &c : cases) {
        WindowOptions options;
        std::string error;
        EXPECT_EQ(parseWindowOptions(c.words, options, error), Parsed::Error) << c.error;
        EXPECT_THAT(error, HasSubstr(c.error));
    }
}

} // namespace
