// list on Linux: every port under a fake /proc tree, tried through a fake
// kernel as the Linux home tries them.
#include "system/linux/port_list.h"

#include "homes/linux/ppdev_port.h"
#include "lptio/direct_connection.h"

#include "../homes/fake_ppdev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

using namespace pinlamp;
using namespace pinlamp::sys;
using pinlamp::fakeppdev::FakeKernel;
using ::testing::HasSubstr;

namespace {

// Fills a fake /proc tree and a fake kernel with ports, then checks what listParports reports
// about them and which device a port identity opens. Tests that need ports register them through
// addPort first and then pass the inherited kernel and paths to the code under test, so both must
// describe the same ports by then. The last test needs neither and checks only how a mode string
// is worded.
class PortList : public pinlamp::fakeppdev::FakeParports {
protected:
    // openError is the errno that opening the device gives, with 0 for success. active names the
    // driver holding the port, and "none\n" means nobody holds it.
    void addPort(int number, const std::string &base, const std::string &modes,
                 int openError = 0, const std::string &active = "none\n")
    {
        addParport(number, base, modes, active, true, openError);
    }
};

TEST_F(PortList, EveryPortWithItsModesAndWhetherItCanBeUsed)
{
    // The bases are written in decimal, so 888 is 0x378, 632 is 0x278 and 53264 is 0xD010.
    addPort(0, "888\t1912\n", "PCSPP,TRISTATE,COMPAT,EPP,ECP,DMA\n");
    addPort(1, "632\t1656\n", "PCSPP,COMPAT\n", EACCES);
    addPort(2, "53264\t53256\n", "PCSPP,TRISTATE,COMPAT\n");
    addPort(10, "956\n", "PCSPP\n", 0, "lp\n");
    addPort(11, "1020\n", "PCSPP\n");
    // Port 11 has "none" as its active holder, so this directory is the only sign that lp is
    // registered on it.
    std::filesystem::create_directories(std::filesystem::path(paths.proc) / "parport11" /
                                        "devices" / "lp1");

    const std::vector<PortEntry> entries = listParports(kernel, paths);
    ASSERT_EQ(entries.size(), 5u);

    EXPECT_EQ(entries[0].name, device(0));
    EXPECT_EQ(entries[0].base, 0x378);
    EXPECT_EQ(entries[0].modes, "SPP, bidirectional, EPP, ECP");
    EXPECT_TRUE(entries[0].usable);

    EXPECT_EQ(entries[1].base, 0x278);
    EXPECT_EQ(entries[1].modes, "SPP");
    EXPECT_FALSE(entries[1].usable);
    EXPECT_THAT(entries[1].problem, HasSubstr("permission denied"));
    EXPECT_THAT(entries[1].problem, HasSubstr("adduser $USER lp"));

    EXPECT_EQ(entries[2].base, 0xD010);
    EXPECT_EQ(entries[2].modes, "SPP, bidirectional");
    EXPECT_TRUE(entries[2].usable) << "any base is reached, as --port 0xD010 reaches it";

    // Compared as text, 10 would come before 2 and this entry would move up.
    EXPECT_EQ(entries[3].name, device(10)) << "sorted by number, not by name";
    EXPECT_FALSE(entries[3].usable);
    EXPECT_THAT(entries[3].problem, HasSubstr("held by lp"));
    EXPECT_FALSE(entries[4].usable) << "a driver registered on it refuses the tool's claim";
    EXPECT_THAT(entries[4].problem, HasSubstr("held by lp1; unload its driver (sudo modprobe -r lp)"));

    EXPECT_TRUE(kernel.claimedPaths.empty()) << "list only looks: a claim sets the control lines";
}

TEST_F(PortList, NoPortsListNothing)
{
    EXPECT_TRUE(listParports(kernel, paths).empty());
}

// --lpt1 0xD010: the window's LPT1 entry reads the card at 0xD010, and the
// port at 0x378 is left alone.
TEST_F(PortList, TheWindowsEntryReachesACardAtAnyBase)
{
    addPort(0, "888\n", "PCSPP\n");
    addPort(2, "53264\n", "PCSPP,TRISTATE\n");
    kernel.ports[device(0)].status = 0x11;
    kernel.ports[device(2)].status = 0x7F;
    // The first identity is matched by base, 53264 being 0xD010. No port added here has LPT2's
    // base 0x278, so the second one finds nothing, and the connection must still be ready.
    DirectConnection connection(linuxhost::openPort(kernel, paths, ports::PortId::at(0xD010)),
                                linuxhost::openPort(kernel, paths, ports::PortId::lpt(2)), {});
    ASSERT_TRUE(connection.Ready());
    // LPT_378 picks the window's first entry, not the address 0x378. A read that went to port 0
    // would return 0x11.
    EXPECT_EQ(connection.ReadPort(LPT_378, REG_STATUS), 0x7F);
    EXPECT_EQ(kernel.claimedPaths, std::vector<std::string>{device(2)});
}

TEST(Modes, InTheToolsWords)
{
    EXPECT_EQ(describeModes("PCSPP,TRISTATE,COMPAT,EPP,ECP,DMA"), "SPP, bidirectional, EPP, ECP");
    // COMPAT has no word of its own, and neither does DMA above, so a string holding nothing else
    // becomes empty.
    EXPECT_EQ(describeModes("COMPAT"), "");
    EXPECT_EQ(describeModes(""), "");
}

} // namespace
