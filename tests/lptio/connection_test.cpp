// How a connection comes to be: each path to the port, the service work and
// its failures, the presence test, and what destruction leaves behind.
#include "lptio/lptio.h"
#include "homes/virtual/driver_setup.h"
#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using namespace pinlamp;
using namespace pinlamp::virtualpc;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Drives a port connection against a simulated PC that records its system calls and register
// accesses, then compares those records with exact expected lists. Building the connection already
// opens the device, does any service work and runs the presence test, so the tests arrange the PC
// first. Those that judge later steps call clearRecord to drop what construction recorded.
// Destroying the connection is a step under test too: it is held by unique_ptr where the teardown
// has to be observed. The helpers here spell one expected read or write, so a list of them reads
// as bus traffic in order.
RegisterAccess R(std::uint16_t address, std::uint8_t value) { return {false, address, value}; }
RegisterAccess W(std::uint16_t address, std::uint8_t value) { return {true, address, value}; }

struct StateCase {
    const char *name;
    DriverSetup setup;
    bool ready;
    // True once the service path was taken, even if the driver never ran: DriverFileMissing and
    // StartRefused have it set while ready is false.
    bool serviceStarted;
    bool usesDriver;             // accesses go through DeviceIoControl
    std::uint32_t lastError;     // right after construction
    // False in each row, including ServiceAlreadyRegistered: a service that was there before the
    // connection is deleted along with it.
    bool serviceLeftAfterDestroy;
    friend void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }
};

class ConnectionState : public ::testing::TestWithParam<StateCase> {};

TEST_P(ConnectionState, ArisesAsItsPathSays)
{
    const StateCase &c = GetParam();
    VirtualPc pc;
    // Without an adapter at 0x378 the written 0x5A would not read back, as an empty address reads
    // 0xFF.
    pc.adapter(0x378).setPresent(true);
    applyDriverSetup(pc, c.setup);

    auto connection = std::make_unique<TLptPortConnection>(pc);
    // Checked before any further port call, which could replace the last error.
    EXPECT_EQ(pc.GetLastError(), c.lastError);
    EXPECT_EQ(connection->Ready(), c.ready);
    EXPECT_EQ(connection->serviceStarted(), c.serviceStarted);

    // Drops the presence test's accesses, so the counts below cover just one write and one read.
    pc.clearRecord();
    EXPECT_EQ(connection->WritePort(LPT_378, REG_DATA, 0x5A), c.ready);
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_DATA), c.ready ? 0x5A : 0x00);
    EXPECT_EQ(pc.count("DeviceIoControl"), c.usesDriver ? 2 : 0);
    if (c.ready)
        EXPECT_THAT(pc.accesses(), ElementsAre(W(0x378, 0x5A), R(0x378, 0x5A)));
    else
        EXPECT_TRUE(pc.accesses().empty());

    // The record still starts after construction, so a DeleteService counted below belongs to the
    // destructor.
    connection.reset();
    EXPECT_EQ(pc.service("vantoris").has_value(), c.serviceLeftAfterDestroy);
    EXPECT_EQ(pc.count("DeleteService"), c.serviceStarted ? 1 : 0);
}

// Error 2 is Win32's file-not-found. Win9xDirect keeps it although the connection is ready: the
// device did not open, but the registers are reached without it, so accesses are recorded and no
// DeviceIoControl is.
INSTANTIATE_TEST_SUITE_P(
    Paths, ConnectionState,
    ::testing::Values(
        //          name                  setup                              ready  started driver error  left
        StateCase{"DriverInstalled", DriverSetup::DriverInstalled, true, false, true, 0, false},
        StateCase{"ServiceStartsDriver", DriverSetup::DriverFileBeside, true, true, true, 0, false},
        StateCase{"DriverFileMissing", DriverSetup::DriverFileMissing, false, true, false, 2, false},
        StateCase{"LibraryMissing", DriverSetup::LibraryMissing, false, false, false, 2, false},
        StateCase{"ManagerRefused", DriverSetup::ManagerRefused, false, false, false, 2, false},
        StateCase{"ServiceAlreadyRegistered", DriverSetup::ServiceAlreadyRegistered, true, true, true,
                  0, false},
        StateCase{"StartRefused", DriverSetup::StartRefused, false, true, false, 2, false},
        StateCase{"Win9xDirect", DriverSetup::Win9xNoDriver, true, false, false, 2, false},
        StateCase{"Win9xDriver", DriverSetup::Win9xDriverInstalled, true, false, true, 0, false}),
    [](const auto &p) { return std::string(p.param.name); });

// The device is tried first and the service work follows only because that open fails; once the
// service is started, the same device name is opened again.
TEST(ConnectionService, RegistersTheDriverBesideTheProgramAndDeletesItAtTheEnd)
{
    VirtualPc pc;
    // The folder has a space and differs from the driver's name, so the binaryPath check below
    // shows that only the file name is replaced and that no quotes are added.
    pc.setProgramPath(R"(D:\Tools\Pin lamp\pinlamp.exe)");
    pc.setDriverFileBesideProgram(true);

    auto connection = std::make_unique<TLptPortConnection>(pc);
    ASSERT_TRUE(connection->Ready());
    auto calls = pc.calls();
    // Stops the test before begin() + 16 could run past the end of a shorter list.
    ASSERT_GE(calls.size(), 16u);
    const std::vector<std::string> serviceWork(calls.begin(), calls.begin() + 16);
    EXPECT_THAT(serviceWork,
                ElementsAre("GetVersionExA", R"(CreateFileA(\\.\ZezAzoravAduzo))",
                            "LoadLibraryA(ADVAPI32.DLL)", "GetProcAddress(OpenSCManagerA)",
                            "GetProcAddress(CloseServiceHandle)", "GetProcAddress(CreateServiceA)",
                            "GetProcAddress(StartServiceA)", "GetProcAddress(OpenServiceA)",
                            "GetProcAddress(DeleteService)", "OpenSCManagerA",
                            "GetModuleFileNameA", "CreateServiceA(vantoris)", "StartServiceA",
                            "CloseServiceHandle", "CloseServiceHandle",
                            R"(CreateFileA(\\.\ZezAzoravAduzo))"));
    // Then only the presence test, one device request per register access.
    for (auto call = calls.begin() + 16; call != calls.end(); ++call)
        EXPECT_THAT(*call, ::testing::StartsWith("DeviceIoControl"));
    // A batch of several accesses in one request, or a request that touches no register, would
    // make the two counts differ.
    EXPECT_EQ(calls.size() - 16, pc.accesses().size());

    const auto service = pc.service("vantoris");
    ASSERT_TRUE(service);
    EXPECT_EQ(service->displayName, "LPT port direct access service");
    EXPECT_EQ(service->serviceType, 1u);
    EXPECT_EQ(service->startType, 3u);
    EXPECT_EQ(service->errorControl, 1u);
    EXPECT_EQ(service->binaryPath, R"(D:\Tools\Pin lamp\VANTORIS.SYS)");
    EXPECT_TRUE(service->running);

    pc.clearRecord();
    connection.reset();
    // The manager is opened anew because construction closed both service handles. FreeLibrary
    // comes last, since the service functions called before it live in that library.
    EXPECT_THAT(pc.calls(), ElementsAre("CloseHandle", "OpenSCManagerA", "OpenServiceA(vantoris)",
                                        "DeleteService", "CloseServiceHandle",
                                        "CloseServiceHandle", "FreeLibrary"));
    EXPECT_FALSE(pc.service("vantoris"));
    EXPECT_EQ(pc.openHandles(), 0);
}

TEST(ConnectionService, LeavesTheLibraryLoadedWhenTheManagerRefuses)
{
    VirtualPc pc;
    pc.setManagerRefused(true);
    auto connection = std::make_unique<TLptPortConnection>(pc);
    // The record is not cleared here, so the counts below span construction and destruction
    // together.
    connection.reset();
    EXPECT_EQ(pc.count("FreeLibrary"), 0);
    EXPECT_EQ(pc.count("CreateServiceA"), 0);
}

TEST(ConnectionProbe, TestsTheThreeAdaptersInOrderAndRestoresTheirData)
{
    VirtualPc pc;
    pc.setDriverInstalled(true);
    pc.adapter(0x378).setPresent(true);
    // Written straight to the adapter, so it does not show in the access record; 0x3C differs from
    // the test patterns, so a missed restore would be seen.
    pc.adapter(0x378).write(0, 0x3C);

    TLptPortConnection connection(pc);

    EXPECT_FALSE(connection.present3BC());
    EXPECT_TRUE(connection.present378());
    EXPECT_FALSE(connection.present278());
    // Each port starts with a read that saves its data. At 0x3BC the 0x00 reads back as 0xFF, so
    // 0x55 and 0xAA are still written but no longer read, the saved byte is put back, and control
    // and status are tried. At 0x378 all three patterns read back, so neither of those registers
    // is touched.
    EXPECT_THAT(pc.accesses(),
                ElementsAre(R(0x3BC, 0xFF), W(0x3BC, 0x00), R(0x3BC, 0xFF), W(0x3BC, 0x55),
                            W(0x3BC, 0xAA), W(0x3BC, 0xFF), R(0x3BE, 0xFF), R(0x3BD, 0xFF),
                            R(0x378, 0x3C), W(0x378, 0x00), R(0x378, 0x00), W(0x378, 0x55),
                            R(0x378, 0x55), W(0x378, 0xAA), R(0x378, 0xAA), W(0x378, 0x3C),
                            R(0x278, 0xFF), W(0x278, 0x00), R(0x278, 0xFF), W(0x278, 0x55),
                            W(0x278, 0xAA), W(0x278, 0xFF), R(0x27A, 0xFF), R(0x279, 0xFF)));
    EXPECT_EQ(pc.adapter(0x378).dataLatch(), 0x3C);
}

// An adapter whose data lines are turned around reads its floating pins, so
// the data test fails and the control and status registers decide.
struct DetectCase {
    const char *name;
    std::uint8_t control;
    bool expected;
    // The reads expected after the six accesses of the data test, in order.
    std::vector<RegisterAccess> afterDataTest;
    friend void PrintTo(const DetectCase &c, std::ostream *os) { *os << c.name; }
};

class DetectPortFallback : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectPortFallback, ReadsControlThenStatusOnlyAsNeeded)
{
    const DetectCase &c = GetParam();
    VirtualPc pc;
    pc.setDriverInstalled(true);
    pc.adapter(0x278).setPresent(true);
    TLptPortConnection connection(pc);
    // Done after construction, whose own presence test should meet the adapter with its lines
    // driving. Both control values used have bit 5 (0x20) set, which turns the data lines around.
    pc.adapter(0x278).write(2, c.control);
    pc.clearRecord();

    EXPECT_EQ(connection.DetectPort(LPT_278), c.expected);

    // The floating pins read 0xFF, so the first pattern 0x00 already fails and the byte put back
    // at the end is that 0xFF.
    std::vector<RegisterAccess> expected{R(0x278, 0xFF), W(0x278, 0x00), R(0x278, 0xFF),
                                         W(0x278, 0x55), W(0x278, 0xAA), W(0x278, 0xFF)};
    expected.insert(expected.end(), c.afterDataTest.begin(), c.afterDataTest.end());
    EXPECT_THAT(pc.accesses(), ElementsAreArray(expected));
}

// Control 0x2C is not 0xFF, so it settles the matter and status is not read. Control 0xFF looks
// like an empty address, so status is read as well, and its 0x7F shows the port.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectPortFallback,
    ::testing::Values(DetectCase{"ControlAnswers", 0x2C, true, {R(0x27A, 0x2C)}},
                      DetectCase{"StatusAnswers", 0xFF, true, {R(0x27A, 0xFF), R(0x279, 0x7F)}}),
    [](const auto &p) { return std::string(p.param.name); });

// What the window meets at start-up on each named set-up of `--virtual`.
TEST(ConnectionScenario, EachNamedPcOpensItsPath)
{
    struct Row {
        const char *scenario;
        bool ready;
        bool serviceStarted;
        bool usesDriver;
    };
    const Row rows[] = {
        {"demo", true, true, true},     {"no-driver", false, true, false},
        {"win9x", true, false, false},  {"no-plug", true, true, true},
        {"counter", true, true, true},  {"demo,open:1,stuck:2=1,short:14-16", true, true, true},
    };
    for (const Row &row : rows) {
        // A fresh PC for each row, so no service, driver or record carries over.
        VirtualPc pc;
        std::string error;
        ASSERT_TRUE(configureScenario(pc, row.scenario, error)) << error;
        TLptPortConnection connection(pc);
        EXPECT_EQ(connection.Ready(), row.ready) << row.scenario;
        EXPECT_EQ(connection.serviceStarted(), row.serviceStarted) << row.scenario;
        // No register call is needed first: the presence test during construction has already sent
        // its requests.
        EXPECT_EQ(pc.count("DeviceIoControl") > 0, row.usesDriver) << row.scenario;
        EXPECT_FALSE(connection.present3BC()) << row.scenario;
        // Both adapters are fitted in these scenarios, so their flags follow ready: without a way
        // to the registers the presence test finds nothing.
        EXPECT_EQ(connection.present378(), row.ready) << row.scenario;
        EXPECT_EQ(connection.present278(), row.ready) << row.scenario;
    }
}

} // namespace
