// On a real parallel port: the presence test and a write and read-back of
// the data register. It writes to the port, so it runs only when asked:
//   PINLAMP_HARDWARE_PORT=/dev/parport0 ctest -L hardware
#include "lptio/lptio.h"
#include "platform/linux/linux_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>

using namespace pinlamp;

TEST(Hardware, RealPortAnswersAndReadsBackItsData)
{
    const char *device = std::getenv("PINLAMP_HARDWARE_PORT");
    if (!device || !*device)
        GTEST_SKIP() << "set PINLAMP_HARDWARE_PORT=/dev/parportN to test a real port";

    const std::string name = std::filesystem::path(device).filename().string();
    std::ifstream baseFile("/proc/sys/dev/parport/" + name + "/base-addr");
    unsigned base = 0;
    ASSERT_TRUE(baseFile >> base) << "no base address for " << name;
    const std::uint8_t selector = base == 0x378 ? LPT_378 : base == 0x278 ? LPT_278 : base == 0x3BC ? LPT_3BC : 0;
    ASSERT_NE(selector, 0) << name << " is at 0x" << std::hex << base
                           << ", which is none of 0x3BC, 0x378, 0x278";

    linuxhost::LinuxPlatform home;
    TLptPortConnection connection(home);
    ASSERT_TRUE(connection.Ready()) << "last error " << home.GetLastError();
    EXPECT_TRUE(connection.DetectPort(selector));

    const std::uint8_t control = connection.ReadPort(selector, REG_CONTROL);
    // The data lines as outputs, so that the data register reads back what is written.
    ASSERT_TRUE(connection.WritePort(selector, REG_CONTROL, static_cast<std::uint8_t>(control & 0xDF)));
    const std::uint8_t saved = connection.ReadPort(selector, REG_DATA);
    for (const std::uint8_t pattern : std::initializer_list<std::uint8_t>{0x00, 0xFF, 0x55, 0xAA, 0x01, 0x80}) {
        ASSERT_TRUE(connection.WritePort(selector, REG_DATA, pattern));
        EXPECT_EQ(connection.ReadPort(selector, REG_DATA), pattern);
    }
    connection.WritePort(selector, REG_DATA, saved);
    connection.WritePort(selector, REG_CONTROL, control);
}
