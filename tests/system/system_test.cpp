// The system every front end opens: the virtual PC's ports through its port
// driver, and the real PC's home, each reached by a port's identity.
#include "system/system.h"

#include "lptio/lptio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace pinlamp;
using namespace pinlamp::sys;
using ::testing::HasSubstr;

namespace {

std::unique_ptr<System> virtualPc(const std::string &scenario = "")
{
    std::string error;
    auto system = openSystem({true, scenario}, error);
    EXPECT_TRUE(system) << error;
    return system;
}

TEST(OpenSystem, VirtualPcOpensItsStandardPortsAndNoOther)
{
    auto system = virtualPc();
    ASSERT_TRUE(system);

    // The demo's plugs: with all twelve outputs low every status input
    // reads its loopback partner, so LPT1 answers and carries a write.
    ports::Opened lpt1 = system->openPort(ports::PortId::lpt(1));
    ASSERT_TRUE(lpt1.port) << lpt1.failure.text();
    EXPECT_EQ(lpt1.port->label(), "LPT1 (0x378)");
    EXPECT_TRUE(adapterAnswers(*lpt1.port));
    ASSERT_TRUE(lpt1.port->write(ports::Register::Data, 0x5A));
    std::uint8_t data = 0;
    ASSERT_TRUE(lpt1.port->read(ports::Register::Data, data));
    EXPECT_EQ(data, 0x5A);
    // The driver reaches the first three registers only.
    EXPECT_FALSE(lpt1.port->read(ports::Register::Ecr, data));
    EXPECT_EQ(lpt1.port->failure().codeText(), "error 50: not supported");

    // The demo has no adapter at 0x3BC: it opens, and reads an empty bus.
    ports::Opened lpt3 = system->openPort(ports::PortId::lpt(3));
    ASSERT_TRUE(lpt3.port);
    EXPECT_FALSE(adapterAnswers(*lpt3.port));

    // Another base is no port of the virtual PC's, by its own number.
    ports::Opened other = system->openPort(ports::PortId::at(0xD010));
    EXPECT_FALSE(other.port);
    EXPECT_THAT(other.failure.text(), HasSubstr("no port at 0xD010: the virtual PC has"));
}

TEST(OpenSystem, VirtualPcWithoutItsDriverSaysWhyWithTheCode)
{
    auto system = virtualPc("no-driver");
    ASSERT_TRUE(system);
    ports::Opened opened = system->openPort(ports::PortId::lpt(1));
    EXPECT_FALSE(opened.port);
    EXPECT_EQ(opened.failure.code, win32::ERROR_FILE_NOT_FOUND);
    EXPECT_THAT(opened.failure.text(), HasSubstr("the port driver cannot be opened (error 2: "));

    std::vector<std::string> problems;
    const std::vector<PortEntry> entries = system->listPorts(problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], opened.failure.line);
    ASSERT_EQ(entries.size(), ports::kStandardPorts.size());
    for (const PortEntry &entry : entries)
        EXPECT_EQ(entry.problem, "no port access (see above)") << entry.name;
}

TEST(OpenSystem, VirtualPcListsTheDriversThreeAndWhichAnswer)
{
    auto system = virtualPc();
    ASSERT_TRUE(system);
    std::vector<std::string> problems;
    const std::vector<PortEntry> entries = system->listPorts(problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(entries.size(), ports::kStandardPorts.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, ports::kStandardPorts[i].name);
        EXPECT_EQ(entries[i].base, ports::kStandardPorts[i].base);
    }
    // The demo has adapters at LPT1 and LPT2, none at LPT3.
    EXPECT_TRUE(entries[0].usable);
    EXPECT_TRUE(entries[1].usable);
    EXPECT_FALSE(entries[2].usable);
    EXPECT_EQ(entries[2].problem, "no adapter answers at 0x3BC");
    EXPECT_TRUE(system->portNotes().empty());
    EXPECT_EQ(system->noPortMessage(), "the system lists no parallel port");
}

TEST(OpenSystem, VirtualPcWindowHasThePortDriversConnection)
{
    auto system = virtualPc();
    ASSERT_TRUE(system);
    EXPECT_EQ(system->refuseWindowPorts(ports::PortId::lpt(1), ports::PortId::lpt(2)), "");
    EXPECT_THAT(system->refuseWindowPorts(ports::PortId::at(0xD010), ports::PortId::lpt(2)),
                HasSubstr("--lpt1 0xD010: the virtual PC has its three adapters"));
    EXPECT_THAT(system->refuseWindowPorts(ports::PortId::lpt(1), ports::PortId::lpt(1)),
                HasSubstr("--lpt2 LPT1: the virtual PC"));

    auto connection = system->windowConnection(ports::PortId::lpt(1), ports::PortId::lpt(2), {});
    auto *driver = dynamic_cast<TLptPortConnection *>(connection.get());
    ASSERT_TRUE(driver) << "the window's own connection, tests of adapters and all";
    EXPECT_TRUE(driver->Ready());
    EXPECT_FALSE(driver->present3BC());
    EXPECT_TRUE(driver->present378());
    EXPECT_TRUE(driver->present278());
}

TEST(OpenSystem, UnknownScenarioIsRefusedWithTheValidNames)
{
    std::string error;
    EXPECT_FALSE(openSystem({true, "bogus"}, error));
    EXPECT_THAT(error, HasSubstr("bogus"));
    EXPECT_THAT(error, HasSubstr("demo"));
}

#if defined(__linux__)
// The real home reaches the base it is given, and no other: a base where
// the kernel lists no port is said so, by that base, with errno.
TEST(OpenSystem, LinuxOpensTheBaseItIsGiven)
{
    std::string error;
    auto system = openSystem({}, error);
    ASSERT_TRUE(system) << error;
    ports::Opened opened = system->openPort(ports::PortId::at(0xBEE0));
    EXPECT_FALSE(opened.port);
    EXPECT_EQ(opened.failure.code, ENOENT);
    EXPECT_EQ(opened.failure.codeText(), "errno 2: No such file or directory");
    EXPECT_THAT(opened.failure.text(), HasSubstr("no port at 0xBEE0: the kernel lists none in "));
    EXPECT_THAT(system->noPortMessage(), ::testing::StartsWith("the system lists no parallel port; "));
    EXPECT_TRUE(system->portNotes().empty());
}
#endif

} // namespace
