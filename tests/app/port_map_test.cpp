// --lpt1, --lpt2 and the tool's --port: which ports the standard names reach.
#include "app/system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace pinlamp;
using ::testing::HasSubstr;

namespace {

// Feeds command lines to the shared option parser and checks which port each standard name then
// reaches, the notes that tell of the mapping, and the errors for a wrong port. The helper runs
// the parser over a whole list of words and hands back the options, where a port is still the text
// the user typed. A wrong port therefore passes the parser and is refused only when openSystem
// gets the options, which is why the error rows go through both steps.
app::CommonOptions parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "pinlamp");
    std::vector<char *> argv;
    // argv points into the strings themselves, so the program name goes in first and the list must
    // not grow after this.
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    app::CommonOptions options;
    const int argc = static_cast<int>(argv.size());
    for (int i = 1; i < argc;) {
        const int used = app::parseCommonOption(argc, argv.data(), i, options);
        EXPECT_GT(used, 0) << argv[static_cast<std::size_t>(i)];
        // A word that is not taken fails the test but still moves the index on, so the loop ends.
        i += used > 0 ? used : 1;
    }
    return options;
}

TEST(PortMap, MenuEntriesMapToAnyPort)
{
    const app::CommonOptions options = parse({"--lpt1", "0xD010", "--lpt2=LPT1"});
    EXPECT_EQ(options.ports.at(0x378), "0xD010");
    EXPECT_EQ(options.ports.at(0x278), "LPT1");
    // The notes come in rising order of the base, 0x278 before 0x378, although --lpt1 was given
    // first.
    EXPECT_EQ(app::portMapNotes(options),
              (std::vector<std::string>{"LPT2 reaches the port at 0x378 instead of the port at 0x278",
                                        "LPT1 reaches the port at 0xD010 instead of the port at 0x378"}));
    // A standard name for its own entry maps nothing.
    EXPECT_TRUE(app::portMapNotes(parse({"--lpt1", "0x378", "--lpt2", "lpt2"})).empty());
    EXPECT_THAT(app::commonOptionsHelp(), HasSubstr("--lpt1 PORT, --lpt2 PORT"));
}

TEST(PortMap, WrongPortsAreClearErrors)
{
    struct Case {
        std::vector<std::string> arguments;
        const char *error;
    };
    const Case cases[] = {
        {{"--lpt1", "LPT9"}, "--lpt1: 'LPT9' is not a port"},
        {{"--lpt2=0x10000"}, "--lpt2: '0x10000' is not a port"},
        {{"--lpt1"}, "--lpt1: needs a port"},
        {{"--virtual", "--lpt1", "0xD010"}, "--lpt1 0xD010: the virtual PC has its three adapters"},
        {{"--virtual", "--lpt2", "LPT1"}, "--lpt2 LPT1: the virtual PC"},
#ifndef __linux__
        // A base is fine (the port-I/O library reaches it); a device is Linux's.
        {{"--lpt1", "/dev/parport2"}, "--lpt1: '/dev/parport2' is not a port"},
#endif
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(app::openSystem(parse(c.arguments), error), nullptr) << c.error;
        EXPECT_THAT(error, HasSubstr(c.error));
    }
}

} // namespace
