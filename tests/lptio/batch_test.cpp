// Register accesses once a connection stands: address decoding on both
// paths, batch order and buffer handling, and failed requests.
#include "lptio/lptio.h"
#include "homes/virtual/virtual_pc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using namespace pinlamp;
using namespace pinlamp::virtualpc;
using ::testing::ElementsAre;

namespace {

// Sends register requests through a finished TLptPortConnection and compares what the VirtualPc
// recorded with lists built by R for reads and W for writes. Bench prepares the PC for one of two
// paths, the driver's device or direct port access, and the Decoding tests run on both. Its record
// is emptied after the connection is made, so it holds only what the test causes. The driver tests
// then make requests fail part way or altogether, and the last test uses a connection that never
// became ready.
RegisterAccess R(std::uint16_t address, std::uint8_t value) { return {false, address, value}; }
RegisterAccess W(std::uint16_t address, std::uint8_t value) { return {true, address, value}; }

enum class Path { Driver, Direct };

// A PC whose connection took the given path, with all three adapters present.
struct Bench {
    // The order matters: adapters and the family or driver have to be set before the connection is
    // made, because it settles on its path from the PC as it finds it. The record is cleared last
    // to drop the calls of that setup.
    explicit Bench(Path path)
    {
        for (const std::uint16_t base : kAdapterBases)
            pc.adapter(base).setPresent(true);
        if (path == Path::Direct)
            pc.setFamily(Family::Win9x);
        else
            pc.setDriverInstalled(true);
        connection = std::make_unique<TLptPortConnection>(pc);
        pc.clearRecord();
    }
    // Declared before the connection so that it is destroyed after it, as the connection works on
    // this PC.
    VirtualPc pc;
    std::unique_ptr<TLptPortConnection> connection;
};

class Decoding : public ::testing::TestWithParam<Path> {};

TEST_P(Decoding, HighNibbleChoosesTheBaseAndLowThreeBitsTheOffset)
{
    struct Row {
        std::uint8_t code;
        std::uint16_t address;
    };
    // High nibble 2 stands for 0x378 and 1 for 0x3BC; the others tried, 0, 3, 4 and 0xF, end at
    // 0x278. Of the low nibble only three bits count: 0x2F gives 0x378 + 7 = 0x37F, and 0x1B gives
    // 0x3BC + 3 = 0x3BF.
    const Row rows[] = {
        {0x20, 0x378}, {0x21, 0x379}, {0x32, 0x27A}, {0x12, 0x3BE}, {0x02, 0x27A},
        {0x42, 0x27A}, {0xF1, 0x279}, {0x2F, 0x37F}, {0x1B, 0x3BF}, {0x35, 0x27D},
    };
    Bench bench(GetParam());
    for (const Row &row : rows) {
        // One bench serves all rows, so the record is emptied to leave a single access for each.
        bench.pc.clearRecord();
        TPortRequest pair{row.code, 0};
        EXPECT_TRUE(bench.connection->ReadPorts(&pair, 1));
        EXPECT_THAT(bench.pc.accesses(), ElementsAre(::testing::Field(&RegisterAccess::address,
                                                                      row.address)))
            << "code 0x" << std::hex << int(row.code);
    }
}

TEST_P(Decoding, BatchRunsFirstPairToLastAndReadChangesOnlyValues)
{
    Bench bench(GetParam());
    bench.pc.adapter(0x378).write(0, 0x11);
    bench.pc.adapter(0x278).write(2, 0xCB);
    bench.pc.clearRecord();

    // 0xEE is none of the expected values, so a pair that was skipped would show.
    TPortRequest read[] = {{0x20, 0xEE}, {0x32, 0xEE}, {0x13, 0xEE}};
    ASSERT_TRUE(bench.connection->ReadPorts(read, 3));
    EXPECT_EQ(read[0].Code, 0x20);
    EXPECT_EQ(read[0].Value, 0x11);
    EXPECT_EQ(read[1].Code, 0x32);
    EXPECT_EQ(read[1].Value, 0xCB);
    EXPECT_EQ(read[2].Code, 0x13);
    EXPECT_EQ(read[2].Value, 0xFF); // no extended registers
    EXPECT_THAT(bench.pc.accesses(), ElementsAre(R(0x378, 0x11), R(0x27A, 0xCB), R(0x3BF, 0xFF)));

    bench.pc.clearRecord();
    // Control comes before data and the second port last. The record must keep this order and not
    // sort by address, since hardware reacts to the sequence of writes.
    TPortRequest write[] = {{0x22, 0xC4}, {0x20, 0x81}, {0x30, 0x7E}};
    ASSERT_TRUE(bench.connection->WritePorts(write, 3));
    EXPECT_THAT(bench.pc.accesses(), ElementsAre(W(0x37A, 0xC4), W(0x378, 0x81), W(0x278, 0x7E)));
    // A write leaves the caller's pairs as they were.
    EXPECT_EQ(write[0].Code, 0x22);
    EXPECT_EQ(write[0].Value, 0xC4);
    EXPECT_EQ(write[2].Value, 0x7E);
}

TEST_P(Decoding, EmptyBatchTouchesNothing)
{
    Bench bench(GetParam());
    // With a count of 0 the pointer is not used, so even a null one succeeds. The record stays
    // empty, which means that no empty request goes to the driver either.
    TPortRequest untouched{0x20, 0x99};
    EXPECT_TRUE(bench.connection->ReadPorts(&untouched, 0));
    EXPECT_TRUE(bench.connection->WritePorts(nullptr, 0));
    EXPECT_EQ(untouched.Value, 0x99);
    EXPECT_TRUE(bench.pc.record().empty());
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Decoding, ::testing::Values(Path::Driver, Path::Direct),
                         [](const auto &p) {
                             // Gives the tests readable endings, Driver and Direct, in place of
                             // the numbers 0 and 1.
                             return std::string(p.param == Path::Driver ? "Driver" : "Direct");
                         });

TEST(DriverPath, ABatchIsOneDeviceRequest)
{
    Bench bench(Path::Driver);
    // 64 pairs take 128 bytes, so the 64 in the recorded call counts pairs. One call stands
    // against 64 register accesses.
    std::vector<TPortRequest> pairs(64, TPortRequest{0x21, 0});
    ASSERT_TRUE(bench.connection->ReadPorts(pairs.data(), 64));
    EXPECT_THAT(bench.pc.calls(), ElementsAre("DeviceIoControl(0x220050, 64)"));
    EXPECT_EQ(bench.pc.accesses().size(), 64u);
}

TEST(DriverPath, FailedRequestReportsItsCodeAndKeepsWhatWasDone)
{
    Bench bench(Path::Driver);
    // The second argument is how many accesses still go through before the failure: with 1, 0x0F
    // reaches the port and 0xF0 does not. Nothing is undone, so a failed batch may have written
    // its first pairs.
    bench.pc.failRequests(pinlamp::win32::ERROR_GEN_FAILURE, 1);

    TPortRequest pairs[] = {{0x20, 0x0F}, {0x20, 0xF0}};
    EXPECT_FALSE(bench.connection->WritePorts(pairs, 2));
    EXPECT_EQ(bench.pc.GetLastError(), pinlamp::win32::ERROR_GEN_FAILURE);
    EXPECT_THAT(bench.pc.accesses(), ElementsAre(W(0x378, 0x0F)));

    bench.pc.failRequests(pinlamp::win32::ERROR_GEN_FAILURE, 0);
    // With 0 the request fails before its first access. ReadPort then returns 0, which a register
    // can hold too, so the value alone does not reveal a failure.
    EXPECT_EQ(bench.connection->ReadPort(LPT_378, REG_DATA), 0);
    EXPECT_FALSE(bench.connection->WritePort(LPT_378, REG_DATA, 1));
}

TEST(DriverPath, DeviceThatGoesAwayFailsEveryRequest)
{
    Bench bench(Path::Driver);
    // Written on the adapter itself, which leaves no trace in the record. As the latch holds 0x42,
    // the 0 read below cannot have come from it.
    bench.pc.adapter(0x378).write(0, 0x42);
    bench.pc.removeDevice();
    EXPECT_EQ(bench.connection->ReadPort(LPT_378, REG_DATA), 0);
    EXPECT_EQ(bench.pc.GetLastError(), pinlamp::win32::ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(bench.pc.accesses().empty());
}

TEST(UnusableConnection, TouchesNoPortAndLeavesTheLastError)
{
    // The adapter is there, but neither a driver nor the Win9x family is set, so the connection
    // has no way to it.
    VirtualPc pc;
    pc.adapter(0x378).setPresent(true);
    TLptPortConnection connection(pc);
    ASSERT_FALSE(connection.Ready());
    pc.clearRecord();
    // An arbitrary mark: finding it unchanged at the end shows that refused calls do not set an
    // error of their own, so a caller must ask Ready().
    pc.SetLastError(1234);

    TPortRequest pair{0x20, 0x77};
    EXPECT_FALSE(connection.ReadPorts(&pair, 1));
    EXPECT_FALSE(connection.WritePorts(&pair, 1));
    EXPECT_EQ(pair.Value, 0x77);
    EXPECT_EQ(connection.ReadPort(LPT_378, REG_STATUS), 0);
    EXPECT_FALSE(connection.WritePort(LPT_378, REG_DATA, 0xFF));
    EXPECT_EQ(pc.GetLastError(), 1234u);
    EXPECT_TRUE(pc.record().empty());
}

} // namespace
