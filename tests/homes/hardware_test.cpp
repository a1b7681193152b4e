// On a real parallel port: the port the user names opens, answers, and reads
// back what is written to its data register. It writes to the port, so it
// runs only when asked:
//   PINLAMP_HARDWARE_PORT=/dev/parport0 ctest -L hardware
#include "homes/linux/kernel.h"
#include "homes/linux/ppdev_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

using namespace pinlamp;
using ports::Register;

TEST(Hardware, RealPortAnswersAndReadsBackItsData)
{
    const char *device = std::getenv("PINLAMP_HARDWARE_PORT");
    if (!device || !*device)
        GTEST_SKIP() << "set PINLAMP_HARDWARE_PORT=/dev/parportN to test a real port";

    ports::Opened opened =
        linuxhost::openPort(linuxhost::systemKernel(), {}, ports::PortId::device(device));
    ASSERT_TRUE(opened.port) << opened.failure.text();
    ports::Port &port = *opened.port;

    ports::RegisterValues before;
    ASSERT_TRUE(ports::readAll(port, before)) << port.failure().text();
    EXPECT_FALSE(before.data == 0xFF && before.status == 0xFF && before.control == 0xFF)
        << "an empty bus answers";

    // The data lines as outputs, so that the data register reads back what is written.
    ASSERT_TRUE(port.write(Register::Control, static_cast<std::uint8_t>(before.control & 0xDF)));
    for (const std::uint8_t pattern : std::initializer_list<std::uint8_t>{0x00, 0xFF, 0x55, 0xAA, 0x01, 0x80}) {
        ASSERT_TRUE(port.write(Register::Data, pattern));
        std::uint8_t value = 0;
        ASSERT_TRUE(port.read(Register::Data, value));
        EXPECT_EQ(value, pattern);
    }
    port.write(Register::Data, before.data);
    port.write(Register::Control, before.control);
}
