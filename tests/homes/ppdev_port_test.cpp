// The Linux home on ppdev, through a fake /proc tree in a temporary folder
// and a fake kernel that plays the ppdev driver.
#include "homes/linux/ppdev_port.h"
#include "lptio/direct_connection.h"

#include "fake_ppdev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <chrono>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

using namespace pinlamp;
using namespace pinlamp::linuxhost;
using namespace pinlamp::fakeppdev;
using ports::PortId;
using ports::Register;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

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
        ++port(number).registrations;
    }
    FakePort &port(int number) { return kernel.ports.at(device(number)); }
    // The card goes away: its device node with it. While a program still
    // holds the port, its /proc entry stays listed, emptied down to a bare
    // "devices" folder; it goes once the last holder lets go.
    void unplug(int number)
    {
        port(number).vanished = true;
        const auto dir = procDir(number);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "devices");
    }

    ports::Opened open(const PortId &id = PortId::lpt(1))
    {
        return openPort(kernel, paths, id, &warning);
    }
    // The tester window's connection over LPT1 and LPT2.
    std::unique_ptr<DirectConnection> window()
    {
        return std::make_unique<DirectConnection>(open(PortId::lpt(1)), open(PortId::lpt(2)),
                                                  [this](const std::string &l) { lines.push_back(l); });
    }

    std::string warning;
    std::vector<std::string> lines;
};

struct DiscoveryCase {
    const char *name;
    std::function<void(LinuxHome &)> arrange;
    int error; // errno; 0: LPT1 opens
    const char *line; // part of the failure's line, or of the warning when it opens
    friend void PrintTo(const DiscoveryCase &c, std::ostream *os) { *os << c.name; }
};

class Discovery : public LinuxHome, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(Discovery, OpensAFreePortAndNamesEveryProblemWithItsFix)
{
    const DiscoveryCase &c = GetParam();
    c.arrange(*this);
    ports::Opened opened = open();
    if (c.error == 0) {
        ASSERT_TRUE(opened.port) << opened.failure.text();
        EXPECT_EQ(opened.port->label(), "LPT1 (0x378)");
        EXPECT_THAT(warning, HasSubstr(c.line));
    } else {
        EXPECT_FALSE(opened.port);
        EXPECT_EQ(opened.failure.code, c.error);
        EXPECT_EQ(opened.failure.system, std::string("errno"));
        EXPECT_EQ(opened.failure.words, std::strerror(c.error));
        EXPECT_THAT(opened.failure.text(), HasSubstr(c.line));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(
        DiscoveryCase{"NoParportAtAll", [](LinuxHome &) {}, ENOENT, "load parport_pc"},
        DiscoveryCase{"DriverLoadedButNoPort",
                      [](LinuxHome &home) {
                          std::filesystem::create_directories(
                              std::filesystem::path(home.paths.modules) / "parport_pc");
                      },
                      ENOENT, "parport_pc is loaded and found none"},
        DiscoveryCase{"FreePort", [](LinuxHome &home) { home.addPort(0, "888\t1912\n"); }, 0, ""},
        DiscoveryCase{"NoDeviceNode", [](LinuxHome &home) { home.addPort(0, "888\t1912\n", "none\n", false); },
                      ENOENT, "load ppdev"},
        DiscoveryCase{"PermissionDenied",
                      [](LinuxHome &home) {
                          home.addPort(0, "888\t1912\n");
                          home.port(0).openError = EACCES;
                      },
                      EACCES, "parport0 (0x378): permission denied on "},
        DiscoveryCase{"HeldByAnotherDriver", [](LinuxHome &home) { home.addPort(0, "888\t1912\n", "lp\n"); },
                      EBUSY, "busy, held by lp"},
        DiscoveryCase{"ClaimRefused",
                      [](LinuxHome &home) {
                          home.addPort(0, "888\t1912\n");
                          home.port(0).claimError = EIO;
                      },
                      EIO, "cannot be claimed (Input/output error)"},
        DiscoveryCase{"IdleDriverRegistered",
                      [](LinuxHome &home) {
                          home.addPort(0, "888\t1912\n");
                          home.registerDriver(0, "lp0");
                      },
                      EBUSY, "busy, held by lp0; unload its driver (sudo modprobe -r lp)"},
        DiscoveryCase{"OddBaseAddrFile", [](LinuxHome &home) { home.addPort(0, "garbage\n"); }, ENOENT,
                      "no port at 0x378: the kernel lists none"},
        DiscoveryCase{"OnlyAnotherBase", [](LinuxHome &home) { home.addPort(0, "53264\t0\n"); }, ENOENT,
                      "no port at 0x378: the kernel lists none in "},
        DiscoveryCase{"HeldByAnotherCopy", [](LinuxHome &home) { home.addPort(0, "888\t1912\n", "ppdev0\n"); },
                      EBUSY, "another program holds it through"},
        DiscoveryCase{"OutputOnlyPort",
                      [](LinuxHome &home) {
                          home.addPort(0, "888\t1912\n");
                          home.port(0).modes = PARPORT_MODE_PCSPP;
                      },
                      0, "cannot turn its data lines around"}),
    [](const auto &p) { return std::string(p.param.name); });

// A claim that waited for the holder would sleep in the kernel holding
// ppdev's one lock, and every ppdev user on the machine would wait with it.
TEST_F(LinuxHome, ABusyPortIsRefusedAtOnceAndNothingWaitsForIt)
{
    addPort(0, "888\t1912\n", "lp\n");
    EXPECT_FALSE(open().port);
    EXPECT_THAT(kernel.calls, ElementsAre("PPEXCL", "PPCLAIM", "close"));
}

TEST_F(LinuxHome, ASecondUserOfAHeldPortIsToldBusyAndTheFirstKeepsIt)
{
    addPort(0, "888\t1912\n");
    ports::Opened first = open();
    ASSERT_TRUE(first.port);
    ports::Opened second = open();
    EXPECT_FALSE(second.port);
    EXPECT_EQ(second.failure.code, EBUSY);
    EXPECT_THAT(kernel.calls, ::testing::Not(::testing::Contains("PPCLAIM sleeps")));
    EXPECT_TRUE(port(0).claimed);
}

// A port is opened by what the user named, and only that port is touched:
// 0xD010 is the port the kernel lists at 0xD010.
TEST_F(LinuxHome, OnlyTheNamedPortIsOpened)
{
    struct Row {
        const char *name;
        PortId id;
        const char *device; // the one claimed, "" for none
        const char *line;   // the start of the failure's line, "" when it opens
    };
    addPort(0, "888\t0\n");
    addPort(1, "632\t0\n");
    addPort(2, "53264\t0\n");
    const std::string dev = paths.dev;
    const Row rows[] = {
        {"LPT2", PortId::lpt(2), "parport1", ""},
        {"a base", PortId::at(0xD010), "parport2", ""},
        {"a standard base", PortId::at(0x378), "parport0", ""},
        {"a device, spelt oddly", PortId::device(dev + "//parport1"), "parport1", ""},
        {"a base with no port", PortId::at(0xC000), "", "no port at 0xC000: "},
        {"a device with no port", PortId::device(dev + "/parport7"), "", "no port " },
        {"LPT3, absent", PortId::lpt(3), "", "no port at 0x3BC: "},
    };
    for (const Row &row : rows) {
        ports::Opened opened = open(row.id);
        std::vector<std::string> claimed;
        for (int number = 0; number < 3; ++number) {
            if (port(number).claimed)
                claimed.push_back("parport" + std::to_string(number));
        }
        if (*row.device) {
            ASSERT_TRUE(opened.port) << row.name << ": " << opened.failure.text();
            EXPECT_EQ(opened.port->id(), row.id) << row.name;
            EXPECT_THAT(claimed, ElementsAre(row.device)) << row.name;
        } else {
            EXPECT_FALSE(opened.port) << row.name;
            EXPECT_TRUE(claimed.empty()) << row.name;
            EXPECT_THAT(opened.failure.text(), ::testing::StartsWith(row.line)) << row.name;
        }
    }
}

// A port at 0x378 of a Linux machine.
class LinuxPort : public LinuxHome {
protected:
    void SetUp() override
    {
        LinuxHome::SetUp();
        addPort(0, "888\t1912\n");
        ports::Opened opened = open();
        ASSERT_TRUE(opened.port) << opened.failure.text();
        port0 = std::move(opened.port);
        kernel.calls.clear();
    }
    std::uint8_t read(Register reg)
    {
        std::uint8_t value = 0xEE;
        EXPECT_TRUE(port0->read(reg, value)) << port0->failure().text();
        return value;
    }
    std::unique_ptr<ports::Port> port0;
};

TEST_F(LinuxPort, ControlIsComposedAndTheDirectionFollowsBit5)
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
        EXPECT_TRUE(port0->write(Register::Control, step.write));
        EXPECT_THAT(kernel.calls, ::testing::ElementsAreArray(step.calls)) << int(step.write);
        kernel.calls.clear();
        EXPECT_EQ(read(Register::Control), step.readBack);
        EXPECT_THAT(kernel.calls, ElementsAre("PPRCONTROL"));
    }
}

TEST_F(LinuxPort, DataAndStatusAreRawAndAStatusWriteIsIgnored)
{
    port(0).status = 0x5F;
    EXPECT_EQ(read(Register::Status), 0x5F);
    EXPECT_TRUE(port0->write(Register::Status, 0x00));
    EXPECT_TRUE(port0->write(Register::Data, 0xA5));
    EXPECT_EQ(read(Register::Data), 0xA5);
    EXPECT_THAT(kernel.calls, ElementsAre("PPRSTATUS", "PPWDATA 165", "PPRDATA"));

    // Turned around, the data register reads the pins.
    port0->write(Register::Control, 0x2B);
    port(0).pins = 0x3C;
    EXPECT_EQ(read(Register::Data), 0x3C);
}

TEST_F(LinuxPort, TheEcrIsBeyondPpdevAndSaidSo)
{
    std::uint8_t value = 0;
    EXPECT_FALSE(port0->hasEcr());
    EXPECT_FALSE(port0->read(Register::Ecr, value));
    EXPECT_EQ(port0->failure().code, EOPNOTSUPP);
    EXPECT_FALSE(port0->write(Register::Ecr, 0x20));
    EXPECT_TRUE(kernel.calls.empty());
}

TEST_F(LinuxPort, ABatchIsOneIoctlPerAccessInOrder)
{
    ports::Access batch[] = {{Register::Data, true, 1},
                             {Register::Control, true, 0xCB},
                             {Register::Status},
                             {Register::Control, true, 0xEB}};
    port(0).status = 0x78;
    EXPECT_TRUE(port0->transfer(batch));
    EXPECT_EQ(batch[2].value, 0x78);
    EXPECT_THAT(kernel.calls, ElementsAre("PPWDATA 1", "PPWCONTROL 11", "PPRSTATUS",
                                          "PPWCONTROL 11", "PPDATADIR 1"));
}

// A batch goes straight to the ioctls, and does what the same accesses made
// one by one through read() and write() do: the same requests in the same
// order, the same values, the same failure and notice, stopping at the
// first access that fails, and the port left the same. Two ports set up
// alike, one taking the batch and the other the accesses one by one.
struct BatchCase {
    const char *name;
    std::function<void(FakePort &)> arrange;
    std::function<void(LinuxHome &, int number)> afterOpen; // may be empty
    std::vector<ports::Access> batch;
    bool done;
    std::size_t requests; // the ioctls the batch makes
    friend void PrintTo(const BatchCase &c, std::ostream *os) { *os << c.name; }
};

class BatchAgainstSingles : public LinuxHome, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchAgainstSingles, DoesWhatTheAccessesOneByOneDo)
{
    const BatchCase &c = GetParam();
    addPort(0, "888\t1912\n");
    addPort(1, "632\t1656\n");
    for (const int number : {0, 1}) {
        port(number).pins = 0x81;
        c.arrange(port(number));
    }
    ports::Opened batched = open(PortId::lpt(1));
    ports::Opened singly = open(PortId::lpt(2));
    ASSERT_TRUE(batched.port && singly.port);
    if (c.afterOpen) {
        c.afterOpen(*this, 0);
        c.afterOpen(*this, 1);
    }

    struct Outcome {
        bool done;
        std::vector<std::uint8_t> values;
        std::vector<std::string> calls;
        ports::Failure failure;
        std::string notice;
        bool controlRead, dataRead;
        std::uint8_t control = 0, data = 0;
    };
    const auto run = [&](ports::Port &port, bool asBatch) {
        std::vector<ports::Access> batch = c.batch;
        for (ports::Access &access : batch) {
            if (!access.write)
                access.value = 0xEE;
        }
        kernel.calls.clear();
        Outcome outcome;
        // The port's own batch, or the interface's: read() and write() in turn.
        outcome.done = asBatch ? port.transfer(batch) : port.ports::Port::transfer(batch);
        for (const ports::Access &access : batch)
            outcome.values.push_back(access.value);
        outcome.calls = kernel.calls;
        outcome.failure = port.failure();
        outcome.notice = port.takeNotice();
        // What the port keeps after it: the direction and the control bits.
        outcome.controlRead = port.read(Register::Control, outcome.control);
        outcome.dataRead = port.read(Register::Data, outcome.data);
        return outcome;
    };
    const Outcome batch = run(*batched.port, true);
    const Outcome single = run(*singly.port, false);

    EXPECT_EQ(batch.done, c.done);
    EXPECT_EQ(batch.calls.size(), c.requests) << ::testing::PrintToString(batch.calls);
    EXPECT_EQ(batch.done, single.done);
    EXPECT_EQ(batch.values, single.values);
    EXPECT_EQ(batch.calls, single.calls);
    EXPECT_STREQ(batch.failure.system, single.failure.system);
    EXPECT_EQ(batch.failure.code, single.failure.code);
    EXPECT_EQ(batch.failure.words, single.failure.words);
    // The lines name each port by its own name and base.
    const auto ownName = [](std::string line) {
        for (const auto &[from, to] : {std::pair<std::string, std::string>{"parport1 (0x278)", "parport0 (0x378)"},
                                       {"parport1", "parport0"}}) {
            for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at))
                line.replace(at, from.size(), to);
        }
        return line;
    };
    EXPECT_EQ(batch.failure.line, ownName(single.failure.line));
    EXPECT_EQ(batch.notice, ownName(single.notice));
    EXPECT_EQ(batch.controlRead, single.controlRead);
    EXPECT_EQ(batch.control, single.control);
    EXPECT_EQ(batch.dataRead, single.dataRead);
    EXPECT_EQ(batch.data, single.data);
}

ports::Access readOf(Register reg) { return {reg, false, 0}; }
ports::Access writeOf(Register reg, std::uint8_t value) { return {reg, true, value}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchAgainstSingles,
    ::testing::Values(
        BatchCase{"ReadsEveryRegister",
                  [](FakePort &p) {
                      p.status = 0x5F;
                      p.data = 0xA5;
                  },
                  {},
                  {readOf(Register::Status), readOf(Register::Data), readOf(Register::Control)},
                  true, 3},
        // Turned around, the data register reads the pins; turned back, the
        // latch. The status register takes no write and makes no request.
        BatchCase{"DrivesTurnsAroundAndReadsBack",
                  [](FakePort &) {},
                  {},
                  {writeOf(Register::Data, 0x3C), writeOf(Register::Control, 0xEB),
                   readOf(Register::Data), writeOf(Register::Status, 0), readOf(Register::Control),
                   writeOf(Register::Control, 0x04), readOf(Register::Data)},
                  true, 8},
        BatchCase{"TheEcrStopsIt",
                  [](FakePort &) {},
                  {},
                  {readOf(Register::Status), readOf(Register::Ecr), readOf(Register::Data)},
                  false, 1},
        BatchCase{"ARequestFailsMidBatch",
                  [](FakePort &p) { p.failing[PPRDATA] = EIO; },
                  {},
                  {writeOf(Register::Data, 1), readOf(Register::Status), readOf(Register::Data),
                   readOf(Register::Control)},
                  false, 3},
        BatchCase{"TheDeviceGoesMidBatch",
                  [](FakePort &p) { p.failing[PPWCONTROL] = ENODEV; },
                  {},
                  {readOf(Register::Status), writeOf(Register::Control, 0x01), writeOf(Register::Data, 2)},
                  false, 2},
        // The direction refused: the control register keeps the old one.
        BatchCase{"TheDirectionIsRefused",
                  [](FakePort &p) { p.failing[PPDATADIR] = EIO; },
                  {},
                  {writeOf(Register::Control, 0xEB), readOf(Register::Control)},
                  false, 2},
        BatchCase{"ThePortHasVanished",
                  [](FakePort &) {},
                  [](LinuxHome &home, int number) { home.unplug(number); },
                  {readOf(Register::Status), readOf(Register::Data)},
                  false, 1},
        BatchCase{"AWriteToAVanishedPort",
                  [](FakePort &) {},
                  [](LinuxHome &home, int number) { home.unplug(number); },
                  {writeOf(Register::Data, 1), readOf(Register::Status)},
                  false, 0},
        BatchCase{"ZeroFromAPortStillThere",
                  [](FakePort &p) { p.status = 0; },
                  {},
                  {readOf(Register::Status), readOf(Register::Status)},
                  true, 2}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(LinuxPort, VanishedPortReadsZeroAndSaysItIsGone)
{
    port(0).data = 0x42;
    unplug(0);
    std::uint8_t value = 0xEE;
    EXPECT_FALSE(port0->read(Register::Data, value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(port0->failure().code, ENODEV);
    // Said once, with the reason.
    const std::string notice = port0->takeNotice();
    EXPECT_THAT(notice, HasSubstr("parport0 (0x378): the port went away"));
    EXPECT_THAT(notice, HasSubstr("no longer lists it"));
    EXPECT_EQ(port0->takeNotice(), "");
    // Whoever checks learns that nothing is read or written any more.
    EXPECT_FALSE(port0->read(Register::Status, value));
    EXPECT_FALSE(port0->write(Register::Data, 0x55));
    EXPECT_EQ(port0->takeNotice(), "");
}

// A program that only writes (a pulse) reads nothing that could turn 0:
// the look once a second finds the port gone all the same.
TEST_F(LinuxPort, APortThatOnlyTakesWritesIsFoundGoneWithinASecond)
{
    EXPECT_TRUE(port0->write(Register::Data, 0x01));
    unplug(0);
    bool refused = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (!refused && std::chrono::steady_clock::now() < until) {
        refused = !port0->write(Register::Data, 0x02);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(port0->failure().code, ENODEV);
    EXPECT_THAT(port0->takeNotice(), HasSubstr("the port went away"));
}

TEST_F(LinuxPort, PortThatIsThereMayReadZeroWithoutAReport)
{
    port(0).status = 0x00;
    EXPECT_EQ(read(Register::Status), 0);
    EXPECT_EQ(port0->takeNotice(), "");
}

// ppdev gives every new user of the port control 0x0C and outputs; only the
// data latch outlives the program.
TEST_F(LinuxPort, TheNextProgramFindsOnlyTheDataLatchAsItWasLeft)
{
    port0->write(Register::Data, 0x5A);
    port0->write(Register::Control, 0xEB);
    port0.reset();
    ports::Opened again = open();
    ASSERT_TRUE(again.port);
    port0 = std::move(again.port);
    EXPECT_EQ(read(Register::Control), 0x0C);
    EXPECT_EQ(read(Register::Data), 0x5A);
}

TEST_F(LinuxPort, ClosingReleasesThePortAndLeavesItsLines)
{
    port0->write(Register::Data, 0x81);
    kernel.calls.clear();
    port0.reset();
    EXPECT_THAT(kernel.calls, ElementsAre("PPRELEASE", "close"));
    EXPECT_EQ(port(0).data, 0x81);
}

// ppdev counts the port's interrupts once it is claimed; a wait hands over
// what came since the last and never sleeps past its timeout.
TEST_F(LinuxPort, InterruptsAreCountedWhereThePortHasAnIrq)
{
    std::ofstream(procDir(0) / "irq") << "7\n";
    ASSERT_TRUE(port0->countsInterrupts());
    port(0).interrupts = 3; // before arming: dropped
    ASSERT_TRUE(port0->enableInterrupts(true)) << port0->failure().text();
    std::uint64_t count = 0;
    ASSERT_TRUE(port0->waitInterrupts(std::chrono::milliseconds(1), count));
    EXPECT_EQ(count, 0u);
    port(0).interrupts = 5;
    ASSERT_TRUE(port0->waitInterrupts(std::chrono::milliseconds(1), count));
    EXPECT_EQ(count, 5u);
    EXPECT_THAT(kernel.calls, ElementsAre("PPCLRIRQ", "poll", "poll", "PPCLRIRQ"));
}

TEST_F(LinuxPort, APortWithoutAnIrqSaysSoAndHowToGiveItOne)
{
    std::ofstream(procDir(0) / "irq") << "none\n";
    EXPECT_FALSE(port0->enableInterrupts(true));
    EXPECT_EQ(port0->failure().code, ENXIO);
    EXPECT_THAT(port0->failure().text(), HasSubstr("has no interrupt"));
    EXPECT_THAT(port0->failure().text(), HasSubstr("irq=7"));
    std::uint64_t count = 0;
    EXPECT_FALSE(port0->waitInterrupts(std::chrono::milliseconds(1), count));
}

// With two ports, Plug and Play numbers them in reverse: parport0 is 0x278.
TEST_F(LinuxHome, TheWindowsEntriesFindTheirPortsByBaseNotNumber)
{
    addPort(0, "632\t0\n");
    addPort(1, "888\t0\n");
    auto connection = window();
    ASSERT_TRUE(connection->Ready());
    EXPECT_TRUE(connection->WritePort(LPT_378, REG_DATA, 0x37));
    EXPECT_TRUE(connection->WritePort(LPT_278, REG_DATA, 0x27));
    EXPECT_EQ(port(1).data, 0x37);
    EXPECT_EQ(port(0).data, 0x27);
    EXPECT_TRUE(lines.empty());
}

TEST_F(LinuxHome, TheWindowRunsOnOnePortAndSaysWhyTheOtherIsMissing)
{
    addPort(0, "632\t1656\n");
    port(0).openError = EPERM;
    addPort(1, "888\t1912\n");
    auto connection = window();
    EXPECT_TRUE(connection->Ready());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("parport0 (0x278): permission denied"));
    EXPECT_FALSE(connection->WritePort(LPT_278, REG_DATA, 1));
    EXPECT_EQ(connection->ReadPort(LPT_278, REG_STATUS), 0);
}

TEST_F(LinuxHome, TheWindowWithNoPortGivesErrnoAndTheLinesWithTheirFix)
{
    addPort(0, "888\t1912\n");
    port(0).openError = EACCES;
    auto connection = window();
    EXPECT_FALSE(connection->Ready());
    EXPECT_EQ(connection->CreateError(), static_cast<std::uint32_t>(EACCES));
    EXPECT_THAT(connection->CreateProblem(), HasSubstr("join group lp"));
    EXPECT_THAT(connection->CreateProblem(), HasSubstr("no port at 0x278"));
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(LinuxHome, TheWindowSaysOnceThatAPortWentAway)
{
    addPort(0, "888\t1912\n");
    auto connection = window();
    ASSERT_TRUE(connection->Ready());
    lines.clear();
    unplug(0);
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_STATUS), 0);
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_DATA), 0);
    EXPECT_FALSE(connection->WritePort(LPT_378, REG_DATA, 1));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("parport0 (0x378): the port went away"));
}

} // namespace
