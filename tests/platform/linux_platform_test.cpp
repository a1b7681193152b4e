// The Linux home of the platform on ppdev, through a fake /proc tree in a
// temporary folder and a fake kernel that plays the ppdev driver.
#include "lptio/lptio.h"
#include "platform/linux/linux_platform.h"

#include "fake_ppdev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <chrono>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

using namespace pinlamp;
using namespace pinlamp::linuxhost;
using namespace pinlamp::fakeppdev;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Checks how the Linux platform turns Win32-style device calls into ppdev ioctls, and what a port
// connection sees on top of it. The fixture lays out ports in the fake /proc tree and the fake
// kernel together, and a platform built over both opens them when the device is created. Tests
// therefore arrange ports first, then build the platform, then open. Results are judged from three
// places: the last error, the kernel's recorded calls and the diagnostic lines collected here.
// Tests that need an open port use the derived connection fixture, which starts with a cleared
// call record.
class LinuxHome : public FakeParports {
public:
    // A parport as /proc describes it; `device` false leaves /dev without it.
    void addPort(int number, const std::string &baseAddr, const std::string &active = "none\n",
                 bool device = true)
    {
        addParport(number, baseAddr, "PCSPP,TRISTATE\n", active, device);
    }
    // A driver such as lp registered on the port, idle: /proc lists it.
    void registerDriver(int number, const std::string &name)
    {
        const auto dir = procDir(number);
        std::filesystem::create_directories(dir / "devices" / name);
        // The folder and the count go together, so that /proc and the fake kernel tell the same
        // story about who is registered.
        ++port(number).registrations;
    }
    // at() throws for a port the fake kernel does not hold, so a wrong number fails the test
    // instead of quietly making an empty port.
    FakePort &port(int number) { return kernel.ports.at(device(number)); }
    // The card goes away: its device node with it. While a program still
    // holds the port, its /proc entry stays listed, emptied down to a bare
    // "devices" folder; it goes once the last holder lets go.
    void unplug(int number)
    {
        port(number).vanished = true;
        const auto dir = procDir(number);
        // Takes base-addr away with the rest. As the folder itself comes back on the next line,
        // its mere existence does not prove that the port is still there.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "devices");
    }

    std::unique_ptr<LinuxPlatform> platform()
    {
        // Each call makes a separate platform over the same kernel and paths, so two of them
        // compete for a port as two programs would. Their lines all land in the one list, and the
        // callback holds this fixture, which must outlive them.
        return std::make_unique<LinuxPlatform>(kernel, paths,
                                               [this](const std::string &l) { lines.push_back(l); });
    }
    static Handle open(LinuxPlatform &home)
    {
        // Clears any earlier error, so what is read afterwards stems from this open.
        home.SetLastError(0);
        return home.CreateFileA(DEVICE_PATH, 0xC0000000, 3, nullptr, 3, 0x80, 0);
    }

    std::vector<std::string> lines;
};

struct DiscoveryCase {
    const char *name;
    // Runs on the fixture before the platform is built, so the platform finds the finished
    // arrangement.
    std::function<void(LinuxHome &)> arrange;
    std::uint32_t error; // 0: the device opens
    const char *firstLine; // part of the first diagnostic line, or ""
    friend void PrintTo(const DiscoveryCase &c, std::ostream *os) { *os << c.name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one LinuxHome already has.
class Discovery : public LinuxHome, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(Discovery, OpensFreePortsAndNamesEveryProblemWithItsFix)
{
    const DiscoveryCase &c = GetParam();
    c.arrange(*this);
    auto home = platform();
    const Handle device = open(*home);
    if (c.error == 0) {
        EXPECT_NE(device, kInvalidHandleValue);
    } else {
        EXPECT_EQ(device, kInvalidHandleValue);
        EXPECT_EQ(home->GetLastError(), c.error);
    }
    // Checked apart from the error, because an open that succeeds may still have something to say,
    // as in OneUsableOneDenied. An empty text demands that no line at all was said.
    if (*c.firstLine) {
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines[0], HasSubstr(c.firstLine));
    } else {
        EXPECT_TRUE(lines.empty());
    }
}

// base-addr holds decimal numbers, the first being the base: 888 is 0x378, 632 is 0x278 and 53264
// is 0xD010. Of the errors, 2 is file not found, 5 access denied and 170 busy.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(
        DiscoveryCase{"NoParportAtAll", [](LinuxHome &) {}, 2, "load parport_pc"},
        DiscoveryCase{"DriverLoadedButNoPort",
                      [](LinuxHome &home) {
                          // Still no port and still error 2, but the module's folder changes the
                          // advice: loading parport_pc again would not help.
                          std::filesystem::create_directories(
                              std::filesystem::path(home.paths.modules) / "parport_pc");
                      },
                      2, "parport_pc is loaded and found none"},
        DiscoveryCase{"FreePort", [](LinuxHome &home) { home.addPort(0, "888\t1912\n"); }, 0, ""},
        DiscoveryCase{"NoDeviceNode", [](LinuxHome &home) { home.addPort(0, "888\t1912\n", "none\n", false); },
                      2, "load ppdev"},
        DiscoveryCase{"PermissionDenied",
                      [](LinuxHome &home) {
                          home.addPort(0, "888\t1912\n");
                          home.port(0).openError = EACCES;
                      },
                      5, "join group lp"},
        DiscoveryCase{"HeldByAnotherDriver", [](LinuxHome &home) { home.addPort(0, "888\t1912\n", "lp\n"); },
                      170, "busy, held by lp"},
        DiscoveryCase{"ClaimRefused",
                      [](LinuxHome &home) {
                          // The port opens and only its claim fails. The result is 2 rather than
                          // 170, since an I/O error does not mean that someone holds the port.
                          home.addPort(0, "888\t1912\n");
                          home.port(0).claimError = EIO;
                      },
                      2, "cannot be claimed (Input/output error)"},
        DiscoveryCase{"IdleDriverRegistered",
                      [](LinuxHome &home) {
                          // The active file still says none, so only the folder under devices
                          // gives the holder away. The line names the registered device lp0 but
                          // the module to unload as lp.
                          home.addPort(0, "888\t1912\n");
                          home.registerDriver(0, "lp0");
                      },
                      170, "busy, held by lp0; unload its driver (sudo modprobe -r lp)"},
        DiscoveryCase{"OddBaseAddrFile", [](LinuxHome &home) { home.addPort(0, "garbage\n"); }, 2,
                      "base address cannot be read"},
        DiscoveryCase{"NotAStandardBase", [](LinuxHome &home) { home.addPort(0, "53264\t0\n"); }, 2,
                      "parport0 (0xD010): a port at 0xD010, which LPT1 and LPT2 do not reach"},
        DiscoveryCase{"HeldByAnotherCopy", [](LinuxHome &home) { home.addPort(0, "888\t1912\n", "ppdev0\n"); },
                      170, "another program holds it through"},
        DiscoveryCase{"OneUsableOneDenied",
                      [](LinuxHome &home) {
                          // The refused port at 0x278 is reported, yet the open succeeds through
                          // the free one at 0x378.
                          home.addPort(0, "632\t1656\n");
                          home.port(0).openError = EPERM;
                          home.addPort(1, "888\t1912\n");
                      },
                      0, "parport0 (0x278): permission denied"},
        DiscoveryCase{"OutputOnlyPort",
                      [](LinuxHome &home) {
                          home.addPort(0, "888\t1912\n");
                          // The modes text that addPort passes on still lists TRISTATE, so the
                          // warning has to come from the kernel's own answer. Such a port is
                          // opened all the same.
                          home.port(0).modes = PARPORT_MODE_PCSPP;
                      },
                      0, "cannot turn its data lines around"}),
    [](const auto &p) { return std::string(p.param.name); });

// A claim that waited for the holder would sleep in the kernel holding
// ppdev's one lock, and every ppdev user on the machine would wait with it.
TEST_F(LinuxHome, ABusyPortIsRefusedAtOnceAndNothingWaitsForIt)
{
    addPort(0, "888\t1912\n", "lp\n");
    auto home = platform();
    EXPECT_EQ(open(*home), kInvalidHandleValue);
    EXPECT_EQ(home->GetLastError(), win32::ERROR_BUSY);
    // PPEXCL has to precede the claim for the claim to be exclusive. No PPRELEASE follows, as a
    // refused claim leaves nothing to release.
    EXPECT_THAT(kernel.calls, ElementsAre("PPEXCL", "PPCLAIM", "close"));
}

TEST_F(LinuxHome, ASecondUserOfAHeldPortIsToldBusyAndTheFirstKeepsIt)
{
    addPort(0, "888\t1912\n");
    // Stays alive to the end of the test, so its open device keeps the port claimed while the
    // second platform tries.
    auto first = platform();
    ASSERT_NE(open(*first), kInvalidHandleValue);
    auto second = platform();
    EXPECT_EQ(open(*second), kInvalidHandleValue);
    EXPECT_EQ(second->GetLastError(), win32::ERROR_BUSY);
    EXPECT_THAT(kernel.calls, ::testing::Not(::testing::Contains("PPCLAIM sleeps")));
    EXPECT_TRUE(port(0).claimed);
}

// The tool names one port: the others are neither opened nor spoken of.
TEST_F(LinuxHome, OnlyTheNamedPortIsOpenedAndSpokenOf)
{
    struct Row {
        const char *name;
        // Maps the address the program uses to a real base, or to a device path where the base is
        // 0.
        PortMap map;
        // The address as the program knows it, before mapping: 0x378 with a map to 0xD010 opens
        // parport2.
        std::uint16_t only;
        const char *device; // the one opened, "" for none
        const char *line;   // the one line said, "" for none
    };
    // Real bases 0x378, 0x278 and 0xD010. The last would normally draw a line about its odd base,
    // so silence in the rows below shows it was passed over.
    addPort(0, "888\t0\n");
    addPort(1, "632\t0\n");
    addPort(2, "53264\t0\n");
    const std::string dev = paths.dev;
    // The double slash has to match the same device node despite the spelling. For a missing port
    // the line gives the mapped base, 0xC000, and not the 0x378 that was asked for.
    const Row rows[] = {
        {"LPT2", {}, 0x278, "parport1", ""},
        {"a base", {{0x378, {0xD010, {}}}}, 0x378, "parport2", ""},
        {"a device, spelt oddly", {{0x378, {0, dev + "//parport1"}}}, 0x378, "parport1", ""},
        {"a base with no port", {{0x378, {0xC000, {}}}}, 0x378, "", "no port at 0xC000: "},
        {"LPT3, absent", {}, 0x3BC, "", "no port at 0x3BC: "},
    };
    for (const Row &row : rows) {
        lines.clear();
        kernel.calls.clear();
        auto home = platform();
        // Map and choice are set before the open, which is when ports are looked for.
        home->setPortMap(row.map);
        home->setOnlyPort(row.only);
        const Handle device = open(*home);
        std::vector<std::string> claimed;
        // Read from the kernel's side while the device is still open, so a port claimed needlessly
        // would show up beside the right one.
        for (int number = 0; number < 3; ++number) {
            if (port(number).claimed)
                claimed.push_back("parport" + std::to_string(number));
        }
        if (*row.device) {
            EXPECT_NE(device, kInvalidHandleValue) << row.name;
            EXPECT_THAT(claimed, ElementsAre(row.device)) << row.name;
        } else {
            EXPECT_EQ(device, kInvalidHandleValue) << row.name;
            EXPECT_TRUE(claimed.empty()) << row.name;
        }
        if (*row.line) {
            ASSERT_EQ(lines.size(), 1u) << row.name;
            EXPECT_THAT(lines[0], ::testing::StartsWith(row.line)) << row.name;
        } else {
            EXPECT_TRUE(lines.empty()) << row.name << ": " << (lines.empty() ? "" : lines[0]);
        }
        // Lets go of the port, so the next row does not find it busy.
        if (device != kInvalidHandleValue)
            home->CloseHandle(device);
    }
}

// A connection on a Linux machine with one port at 0x378.
class LinuxConnection : public LinuxHome {
protected:
    void SetUp() override
    {
        LinuxHome::SetUp();
        addPort(0, "888\t1912\n");
        home = platform();
        connection = std::make_unique<TLptPortConnection>(*home);
        // A fatal failure in SetUp keeps the test body from running on a connection that is not
        // ready.
        ASSERT_TRUE(connection->Ready());
        // Opening and the presence test have made calls of their own; the tests compare whole
        // lists and must see only theirs.
        kernel.calls.clear();
    }
    // Declared before the connection so that it is destroyed after it: the connection still closes
    // its device through this platform.
    std::unique_ptr<LinuxPlatform> home;
    std::unique_ptr<TLptPortConnection> connection;
};

// Only the low four bits reach PPWCONTROL, so 0xCB sends 11. Bit 5 goes out as PPDATADIR, and only
// when it changes: 0xEB after 0xCB sends 1, while 0xEA after 0xEB sends nothing for it. The
// remaining bits have no ioctl, yet they read back as last written. Each step builds on the state
// the one before it left.
TEST_F(LinuxConnection, ControlIsComposedAndTheDirectionFollowsBit5)
{
    struct Step {
        std::uint8_t write;
        std::vector<std::string> calls;
        std::uint8_t readBack;
    };
    const Step steps[] = {
        {0xCB, {"PPWCONTROL 11"}, 0xCB},
        {0xEB, {"PPWCONTROL 11", "PPDATADIR 1"}, 0xEB},
        {0xEA, {"PPWCONTROL 10"}, 0xEA},
        {0xDA, {"PPWCONTROL 10", "PPDATADIR 0"}, 0xDA},
        {0x04, {"PPWCONTROL 4"}, 0x04},
    };
    for (const Step &step : steps) {
        kernel.calls.clear();
        EXPECT_TRUE(connection->WritePort(LPT_378, REG_CONTROL, step.write));
        EXPECT_THAT(kernel.calls, ::testing::ElementsAreArray(step.calls)) << int(step.write);
        kernel.calls.clear();
        EXPECT_EQ(connection->ReadPort(LPT_378, REG_CONTROL), step.readBack);
        EXPECT_THAT(kernel.calls, ElementsAre("PPRCONTROL"));
    }
}

TEST_F(LinuxConnection, DataAndStatusAreRawAndAStatusWriteIsIgnored)
{
    port(0).status = 0x5F;
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_STATUS), 0x5F);
    EXPECT_TRUE(connection->WritePort(LPT_378, REG_STATUS, 0x00));
    EXPECT_TRUE(connection->WritePort(LPT_378, REG_DATA, 0xA5));
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_DATA), 0xA5);
    // The status write reports success but leaves no call here. 165 is 0xA5, passed on unchanged.
    EXPECT_THAT(kernel.calls, ElementsAre("PPRSTATUS", "PPWDATA 165", "PPRDATA"));

    // Turned around, the data register reads the pins.
    connection->WritePort(LPT_378, REG_CONTROL, 0x2B);
    // Differs from the 0xA5 still in the latch, so the read shows which of the two was used.
    port(0).pins = 0x3C;
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_DATA), 0x3C);
}

TEST_F(LinuxConnection, RequestsItCannotCarryOutCompleteWithAnError)
{
    struct Row {
        std::uint8_t code;
        std::uint32_t error;
    };
    // The high digit of a code picks the port and the low three bits the register: 0x23 is offset
    // 3 at 0x378, and 0x2A has low bits 010, which is offset 2.
    const Row rows[] = {
        {0x23, win32::ERROR_NOT_SUPPORTED}, // offsets 3 to 7: no ioctl reaches them
        {0x27, win32::ERROR_NOT_SUPPORTED},
        {0x2A, win32::ERROR_SUCCESS},       // bit 3 ignored: the control register
        {0x10, win32::ERROR_DEV_NOT_EXIST}, // no port at 0x3BC
        {0x30, win32::ERROR_DEV_NOT_EXIST}, // nor at 0x278
    };
    for (const Row &row : rows) {
        TPortRequest pair{row.code, 0};
        // Reset for each row, or the success row would still show the error of the row before.
        home->SetLastError(0);
        EXPECT_EQ(connection->ReadPorts(&pair, 1), row.error == 0) << int(row.code);
        EXPECT_EQ(home->GetLastError(), row.error) << int(row.code);
    }
}

TEST_F(LinuxConnection, VanishedPortReadsZeroAndSaysItIsGone)
{
    // Not zero, so the 0 read below cannot be the old latch value.
    port(0).data = 0x42;
    unplug(0);
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_DATA), 0);
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_STATUS), 0);
    // Said once, with the reason.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("parport0 (0x378): the port went away"));
    EXPECT_THAT(lines[0], HasSubstr("no longer lists it"));
    // Whoever checks learns that nothing is read or written any more.
    TPortRequest pair{0x21, 0};
    // ReadPort can only return 0, which a live port may also do; the batch call reports the
    // failure as its result.
    EXPECT_FALSE(connection->ReadPorts(&pair, 1));
    EXPECT_EQ(home->GetLastError(), win32::ERROR_DEV_NOT_EXIST);
    EXPECT_FALSE(connection->WritePort(LPT_378, REG_DATA, 0x55));
    // The later refused calls add no second line.
    EXPECT_EQ(lines.size(), 1u);
}

// A program that only writes (a pulse) reads nothing that could turn 0:
// the look once a second finds the port gone all the same.
TEST_F(LinuxConnection, APortThatOnlyTakesWritesIsFoundGoneWithinASecond)
{
    EXPECT_TRUE(connection->WritePort(LPT_378, REG_DATA, 0x01));
    unplug(0);
    bool refused = false;
    // Half a second of slack over the once-a-second look. Writes made before that look may still
    // succeed, so the loop goes on until the first refusal.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (!refused && std::chrono::steady_clock::now() < until) {
        refused = !connection->WritePort(LPT_378, REG_DATA, 0x02);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(home->GetLastError(), win32::ERROR_DEV_NOT_EXIST);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("the port went away"));
}

TEST_F(LinuxConnection, PortThatIsThereMayReadZeroWithoutAReport)
{
    // A 0 on its own proves nothing: the port is still listed under /proc, so no line is said.
    port(0).status = 0x00;
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_STATUS), 0);
    EXPECT_TRUE(lines.empty());
}

// ppdev gives every new user of the port control 0x0C and outputs; only the
// data latch outlives the program.
TEST_F(LinuxConnection, TheNextProgramFindsOnlyTheDataLatchAsItWasLeft)
{
    connection->WritePort(LPT_378, REG_DATA, 0x5A);
    connection->WritePort(LPT_378, REG_CONTROL, 0xEB);
    // Has to come before the next line: make_unique would otherwise build the new connection while
    // the old one still held the port.
    connection.reset();
    connection = std::make_unique<TLptPortConnection>(*home);
    ASSERT_TRUE(connection->Ready());
    // The upper bits of 0xEB are gone as well, although the platform object is the same one.
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_CONTROL), 0x0C);
    // The latch has also come through the new connection's presence test, which writes patterns to
    // it and puts the old byte back.
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_DATA), 0x5A);
}

TEST_F(LinuxConnection, OneIoctlPerPairInABatch)
{
    // Pairs run in order and may differ in cost: the status write at 0x21 makes no call, while
    // 0xEB makes two because it turns bit 5 on.
    TPortRequest pairs[] = {{0x20, 1}, {0x22, 0xCB}, {0x21, 0}, {0x22, 0xEB}};
    EXPECT_TRUE(connection->WritePorts(pairs, 4));
    EXPECT_THAT(kernel.calls,
                ElementsAre("PPWDATA 1", "PPWCONTROL 11", "PPWCONTROL 11", "PPDATADIR 1"));
}

TEST_F(LinuxConnection, DestructionReleasesThePortAndLeavesItsLines)
{
    connection->WritePort(LPT_378, REG_DATA, 0x81);
    kernel.calls.clear();
    connection.reset();
    // The list is complete, so no register is written on the way out. The platform itself lives
    // on: ending the connection is enough to free the port.
    EXPECT_THAT(kernel.calls, ElementsAre("PPRELEASE", "close"));
    EXPECT_EQ(port(0).data, 0x81);
}

// With two ports, Plug and Play numbers them in reverse: parport0 is 0x278.
TEST_F(LinuxHome, PortsAreFoundByTheirBaseNotTheirNumber)
{
    addPort(0, "632\t0\n");
    addPort(1, "888\t0\n");
    auto home = platform();
    TLptPortConnection connection(*home);
    ASSERT_TRUE(connection.Ready());
    // Different bytes for the two ports, so swapped routing would show in the latches below.
    EXPECT_TRUE(connection.WritePort(LPT_378, REG_DATA, 0x37));
    EXPECT_TRUE(connection.WritePort(LPT_278, REG_DATA, 0x27));
    EXPECT_EQ(port(1).data, 0x37);
    EXPECT_EQ(port(0).data, 0x27);
    EXPECT_TRUE(lines.empty());
}

TEST_F(LinuxHome, NoServiceManagerSoTheSecondOpenDecidesAndProblemsAreSaidOnce)
{
    addPort(0, "888\t1912\n");
    port(0).openError = EACCES;
    auto home = platform();
    TLptPortConnection connection(*home);
    EXPECT_FALSE(connection.Ready());
    // The refused open's error, not the one from the failed library load, so the device was tried
    // again after that load.
    EXPECT_EQ(home->GetLastError(), win32::ERROR_ACCESS_DENIED);
    // Both opens met the same refusal, but it is reported once.
    EXPECT_EQ(lines.size(), 1u);
    // Called only after the checks above, since it replaces the last error.
    EXPECT_EQ(home->LoadLibraryA("ADVAPI32.DLL"), 0);
    EXPECT_EQ(home->GetLastError(), win32::ERROR_MOD_NOT_FOUND);
}

} // namespace
