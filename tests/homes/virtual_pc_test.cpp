// The simulated PC behaves like the hardware and the Windows services it
// stands for, so that tests on it meet real behaviour.
#include "homes/virtual/virtual_pc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace pinlamp;
using namespace pinlamp::virtualpc;

namespace {

// Checks the simulated hardware from the single adapter up to the driver's device. The adapter
// tests use an Adapter on its own, with offset 0 for data, 1 for status and 2 for control, and
// compare register bytes with pin levels. The service tests share a fixture that looks up the
// service functions first, because each call takes its function's address as first argument. A
// service is then created, started, deleted and closed in that order, and the device its start
// brings up outlasts it.
constexpr std::uint8_t kIdleControl = 0xCB;

// Which status bit lights when one output line goes high through the plug.
struct LoopbackRow {
    const char *line;
    int reg; // 0 data, 2 control
    // The whole byte to write, not a mask: control rows carry the idle value with one bit flipped.
    std::uint8_t value;
    // The status bit expected to differ from the idle reading, whichever way it changes.
    std::uint8_t statusBit;
};

TEST(Loopback, EveryOutputLightsItsInput)
{
    // Strobe, AutoLF and SelectIn are inverted between register and pin, so clearing their bit
    // raises the line: 0xCB ^ 0x01 = 0xCA raises Strobe. Init is not inverted, and 0xCB ^ 0x04 =
    // 0xCF raises it by setting the bit.
    const LoopbackRow rows[] = {
        {"Strobe", 2, kIdleControl ^ 0x01, 0x10},   // Select
        {"DATA 0", 0, 0x01, 0x08},                  // Error
        {"Init", 2, kIdleControl ^ 0x04, 0x40},     // Ack
        {"SelectIn", 2, kIdleControl ^ 0x08, 0x80}, // Busy, read inverted
        {"AutoLF", 2, kIdleControl ^ 0x02, 0x20},   // PaperEnd
    };
    Adapter adapter(0x378);
    adapter.setPresent(true);
    adapter.setPlug(Plug::Loopback);
    adapter.write(0, 0);
    adapter.write(2, kIdleControl);
    // All outputs low: inputs low, so Busy's inverted bit reads 1.
    EXPECT_EQ(adapter.read(1), 0x87);

    for (const LoopbackRow &row : rows) {
        // Both registers go back to idle before each row, or the line raised by the row before
        // would still light its input.
        adapter.write(0, 0);
        adapter.write(2, kIdleControl);
        adapter.write(row.reg, row.value);
        // XOR with the idle reading leaves only what changed. DATA 0 turns 0x87 into 0x8F, which
        // gives 0x08; SelectIn turns it into 0x07, which gives 0x80.
        EXPECT_EQ(adapter.read(1) ^ 0x87, row.statusBit) << row.line;
    }
}

TEST(Adapter, WithoutPlugInputsFloatHigh)
{
    Adapter adapter(0x278);
    adapter.setPresent(true);
    // All five inputs are high, but bit 7 is read inverted and so shows 0.
    EXPECT_EQ(adapter.read(1), 0x7F);
    adapter.drivePin(11, true); // Busy high reads 0 in bit 7 anyway
    // Pin 15 feeds bit 3, so pulling it low takes 0x08 from 0x7F and leaves 0x77.
    adapter.drivePin(15, false);
    EXPECT_EQ(adapter.read(1), 0x77);
}

TEST(Adapter, DirectionBitReleasesTheDataPins)
{
    Adapter adapter(0x378);
    adapter.setPresent(true);
    // Pins 2 to 9 carry data bits 0 to 7. With 0x0F pin 2 is high from bit 0 and pin 9 low from
    // bit 7.
    adapter.write(0, 0x0F);
    EXPECT_EQ(adapter.read(0), 0x0F);
    EXPECT_TRUE(adapter.pinLevel(2));
    EXPECT_FALSE(adapter.pinLevel(9));

    adapter.write(2, kIdleControl | 0x20);
    // The released lines float high and only bit 1 is pulled down, hence 0xFD. The latch keeps
    // 0x0F all the while.
    adapter.drivePin(3, false); // DATA 1 pulled low from outside
    EXPECT_EQ(adapter.read(0), 0xFD);
    EXPECT_EQ(adapter.dataLatch(), 0x0F);
}

TEST(Adapter, AbsentOneIsAnEmptyBus)
{
    // setPresent is not called, so the zeros written here go nowhere and each of the eight offsets
    // reads 0xFF.
    Adapter adapter(0x3BC);
    adapter.write(0, 0x00);
    adapter.write(2, 0x00);
    for (int offset = 0; offset < 8; ++offset)
        EXPECT_EQ(adapter.read(offset), 0xFF) << offset;
}

// Opens the service manager for each test. The assertion in SetUp is fatal, so a test body does
// not run without a manager handle.
struct ServiceManager : ::testing::Test {
    void SetUp() override
    {
        library = pc.LoadLibraryA("advapi32.dll");
        // A test that calls another service function has to add its name here: fn[] would
        // otherwise quietly make an empty address for it.
        for (const char *name : {"OpenSCManagerA", "CloseServiceHandle", "CreateServiceA",
                                 "StartServiceA", "OpenServiceA", "DeleteService"})
            fn[name] = pc.GetProcAddress(library, name);
        manager = pc.OpenSCManagerA(fn["OpenSCManagerA"], nullptr, nullptr, 0xF003F);
        ASSERT_NE(manager, 0);
    }
    // The service name is fixed, so a second call meets the first registration. The result is 0 on
    // failure. The 1, 3, 1 are service type, start type and error control, in the order
    // CreateServiceA takes them.
    ScHandle create(const std::string &path)
    {
        return pc.CreateServiceA(fn["CreateServiceA"], manager, "vantoris", "display", 0xF01FF, 1,
                                 3, 1, path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    VirtualPc pc;
    Module library = 0;
    std::map<std::string, ProcAddress> fn;
    ScHandle manager = 0;
};

TEST_F(ServiceManager, BehavesLikeTheRealOne)
{
    // Has to come before the start, which fails when the driver's file is not there.
    pc.setDriverFileBesideProgram(true);
    const ScHandle service = create(pc.driverPathBesideProgram());
    ASSERT_NE(service, 0);
    EXPECT_EQ(create(pc.driverPathBesideProgram()), 0);
    EXPECT_EQ(pc.GetLastError(), win32::ERROR_SERVICE_EXISTS);

    EXPECT_FALSE(pc.deviceAvailable());
    const char *noArgs = nullptr;
    EXPECT_TRUE(pc.StartServiceA(fn["StartServiceA"], service, 0, &noArgs));
    EXPECT_TRUE(pc.deviceAvailable());
    // A second start fails with its own error and does not disturb the running driver.
    EXPECT_FALSE(pc.StartServiceA(fn["StartServiceA"], service, 0, &noArgs));
    EXPECT_EQ(pc.GetLastError(), win32::ERROR_SERVICE_ALREADY_RUNNING);

    // Opened in capitals on purpose: service names are matched without regard to case. This second
    // handle is what keeps the entry alive below.
    const ScHandle second = pc.OpenServiceA(fn["OpenServiceA"], manager, "VANTORIS", 0xF01FF);
    ASSERT_NE(second, 0);
    // Deleting only marks the service. The entry goes when the last handle is closed, so it is
    // still found after the first close and gone after the second.
    EXPECT_TRUE(pc.DeleteService(fn["DeleteService"], service));
    EXPECT_TRUE(pc.CloseServiceHandle(fn["CloseServiceHandle"], service));
    EXPECT_TRUE(pc.service("vantoris")); // a handle is still open
    EXPECT_TRUE(pc.CloseServiceHandle(fn["CloseServiceHandle"], second));
    EXPECT_FALSE(pc.service("vantoris"));
    EXPECT_EQ(pc.OpenServiceA(fn["OpenServiceA"], manager, "vantoris", 0xF01FF), 0);
    EXPECT_EQ(pc.GetLastError(), win32::ERROR_SERVICE_DOES_NOT_EXIST);
    // The driver stays loaded until the machine restarts.
    EXPECT_TRUE(pc.deviceAvailable());
}

TEST_F(ServiceManager, StartingADriverWhoseFileIsMissingFails)
{
    // No driver file is set up in this test, so the registered path leads to nothing and the start
    // is where that shows.
    const ScHandle service = create(pc.driverPathBesideProgram());
    const char *noArgs = nullptr;
    EXPECT_FALSE(pc.StartServiceA(fn["StartServiceA"], service, 0, &noArgs));
    EXPECT_EQ(pc.GetLastError(), win32::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(pc.deviceAvailable());
}

TEST(DriverDevice, CompletesWhatItCannotDoWithAnError)
{
    VirtualPc pc;
    pc.setDriverInstalled(true);
    const Handle device = pc.CreateFileA(R"(\\.\ZezAzoravAduzo)", 0, 0, nullptr, 3, 0, 0);
    ASSERT_NE(device, kInvalidHandleValue);
    // Two pairs of code and value, used as input and output alike.
    std::uint8_t buffer[4] = {0x20, 0, 0x21, 0};
    std::uint32_t returned = 0;

    struct Row {
        Handle handle;
        std::uint32_t code;
        std::uint32_t inSize, outSize;
        std::uint32_t error;
    };
    // Each row breaks one thing: an unknown control code, a size of 3 that cuts a pair in half, an
    // output size below the input size, and a handle that was not opened.
    const Row rows[] = {
        {device, 0x220054, 4, 4, win32::ERROR_INVALID_FUNCTION},
        {device, 0x220050, 3, 3, win32::ERROR_INVALID_PARAMETER},
        {device, 0x220050, 4, 2, win32::ERROR_INVALID_PARAMETER},
        {device + 1, 0x220050, 4, 4, win32::ERROR_INVALID_HANDLE},
    };
    for (const Row &row : rows) {
        // Cleared so that an error left by the row before cannot pass for this one's.
        pc.SetLastError(0);
        EXPECT_FALSE(pc.DeviceIoControl(row.handle, row.code, buffer, row.inSize, buffer,
                                        row.outSize, &returned, nullptr));
        EXPECT_EQ(pc.GetLastError(), row.error);
    }
    // The requests were turned down before a register was touched, even where the buffer held
    // valid pairs.
    EXPECT_TRUE(pc.accesses().empty());
    EXPECT_EQ(pc.CreateFileA(R"(\\.\Other)", 0, 0, nullptr, 3, 0, 0), kInvalidHandleValue);
    EXPECT_EQ(pc.GetLastError(), win32::ERROR_FILE_NOT_FOUND);
}

} // namespace
