// The platform choice that every front end shares: the shared options and
// the system they open.
#include "app/system.h"

#include "lptio/lptio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pinlamp;
using namespace pinlamp::app;

namespace {

struct OptionRow {
    std::vector<std::string> arguments;
    int index;
    int used;
    bool useVirtual;
    std::string scenario;
};

TEST(CommonOptions, ParsesOnlyTheSharedOptions)
{
    const OptionRow rows[] = {
        {{"--virtual"}, 0, 1, true, ""},
        {{"--virtual="}, 0, 1, true, ""},
        {{"--virtual=demo,open:13"}, 0, 1, true, "demo,open:13"},
        {{"--virtualx"}, 0, 0, false, ""},
        {{"--virtua"}, 0, 0, false, ""},
        {{"-virtual"}, 0, 0, false, ""},
        {{"--help"}, 0, 0, false, ""},
        {{"--virtual", "counter"}, 1, 0, false, ""}, // a scenario only after '='
        {{"--virtual"}, 1, 0, false, ""},            // past the end
    };
    for (const OptionRow &row : rows) {
        std::vector<std::string> storage = row.arguments;
        std::vector<char *> argv;
        for (std::string &argument : storage)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        CommonOptions options;
        const int argc = static_cast<int>(storage.size());
        EXPECT_EQ(parseCommonOption(argc, argv.data(), row.index, options), row.used)
            << row.arguments[0];
        EXPECT_EQ(options.useVirtual, row.useVirtual) << row.arguments[0];
        EXPECT_EQ(options.scenario, row.scenario) << row.arguments[0];
    }
}

TEST(OpenSystem, VirtualPcHasTheDemoPortsAndItsDriverBesideTheProgram)
{
    std::string error;
    CommonOptions options;
    options.useVirtual = true;
    auto system = openSystem(options, error);
    ASSERT_TRUE(system) << error;

    OsVersionInfoA version;
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(system->platform().GetVersionExA(version));
    EXPECT_EQ(version.dwPlatformId, win32::VER_PLATFORM_WIN32_NT);
    EXPECT_FALSE(system->platform().ModuleFileName().empty());

    // The driver is started from the file beside the program, so the
    // connection is ready and finds LPT1 and LPT2 only.
    TLptPortConnection connection(system->platform());
    EXPECT_TRUE(connection.Ready());
    EXPECT_FALSE(connection.present3BC());
    EXPECT_TRUE(connection.present378());
    EXPECT_TRUE(connection.present278());
}

TEST(OpenSystem, UnknownScenarioIsRefusedWithTheValidNames)
{
    std::string error;
    CommonOptions options;
    options.useVirtual = true;
    options.scenario = "bogus";
    EXPECT_FALSE(openSystem(options, error));
    EXPECT_NE(error.find("bogus"), std::string::npos) << error;
    EXPECT_NE(error.find("demo"), std::string::npos) << error;
}

TEST(OpenSystem, WithoutVirtualTheRealHomeAnswers)
{
    std::string error;
    auto system = openSystem(CommonOptions{}, error);
    ASSERT_TRUE(system) << error;
    OsVersionInfoA version;
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(system->platform().GetVersionExA(version));
    EXPECT_EQ(version.dwPlatformId, win32::VER_PLATFORM_WIN32_NT);
}

// A list of ports asks the system what it knows of its ports: the virtual
// PC knows nothing beyond the port driver's three, even in a build whose
// real system lists its own; the real homes answer from their system.
TEST(OpenSystem, WhatTheSystemKnowsOfItsPortsIsTheRealHomesOnly)
{
    std::string error;
    CommonOptions options;
    options.useVirtual = true;
    auto pc = openSystem(options, error);
    ASSERT_TRUE(pc) << error;
    EXPECT_FALSE(pc->listedPorts());
    EXPECT_TRUE(pc->portNotes().empty());
    EXPECT_EQ(pc->deviceProblem("LPT1 (0x378)", "error 2"), "");
    EXPECT_EQ(pc->noPortMessage(), "the system lists no parallel port");

    auto real = openSystem(CommonOptions{}, error);
    ASSERT_TRUE(real) << error;
#if defined(__linux__)
    EXPECT_TRUE(real->listedPorts()) << "every /dev/parportN, none on a machine without one";
    EXPECT_TRUE(real->portNotes().empty());
    EXPECT_EQ(real->deviceProblem("/dev/parport2", "error 13: access denied"),
              "/dev/parport2 cannot be used (error 13: access denied); the line above says why "
              "and the fix");
    EXPECT_EQ(real->noPortMessage().rfind("the system lists no parallel port; ", 0), 0u);
#elif defined(_WIN32)
    EXPECT_FALSE(real->listedPorts()) << "the port driver's three";
    EXPECT_FALSE(real->portNotes().empty()) << "the ports Windows lists, or where to look";
    EXPECT_EQ(real->deviceProblem("LPT1 (0x378)", "error 2"), "");
#endif
}

} // namespace
