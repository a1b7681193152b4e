// The virtual PC's devices for trigger codes: a stimulus PC's output read
// from a file, and a cable between two ports' data pins.
#include "homes/virtual/codes_device.h"
#include "homes/virtual/scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <istream>
#include <streambuf>

using namespace pinlamp;
using namespace pinlamp::virtualpc;
using ::testing::HasSubstr;

namespace {

constexpr std::uint8_t kInputMode = 0x20;

class CodesFile {
public:
    explicit CodesFile(const std::string &text)
        : m_path(std::filesystem::temp_directory_path() /
                 ("pinlamp_codes_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  ".csv"))
    {
        std::ofstream(m_path, std::ios::binary) << text;
    }
    ~CodesFile() { std::filesystem::remove(m_path); }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

TEST(CodesDevice, DrivesTheDataPinsFromTheFileOnThePcsClock)
{
    using namespace std::chrono;
    steady_clock::time_point now{hours(2)};
    VirtualPc pc;
    pc.setClock([&now] { return now; });
    const CodesFile file("time_us,code\n100,5\n105,0x81\n2000,0\n");
    std::string error;
    // With the counter on the status pins: both devices drive at once.
    ASSERT_TRUE(configureScenario(pc, "counter,codes:" + file.path(), error)) << error;
    pc.busWrite(0x37A, kInputMode);
    const steady_clock::time_point start = now;
    const std::pair<int, int> reads[] = {{0, 0x00},   {99, 0x00},  {100, 0x05}, {104, 0x05},
                                         {105, 0x81}, {1999, 0x81}, {2000, 0x00}, {90000, 0x00}};
    for (const auto &[micros, code] : reads) {
        now = start + microseconds(micros);
        EXPECT_EQ(pc.busRead(0x378), code) << micros;
    }
    // A clock that goes back finds the code of its time again.
    now = start + microseconds(150);
    EXPECT_EQ(pc.busRead(0x378), 0x81);
    now = start + milliseconds(3);
    EXPECT_EQ(pc.busRead(0x379) >> 3 & 0x0F, 3) << "the counter, 3 ms in";
}

TEST(CodesDevice, ABadFileIsRefusedWithItsLineAndLeavesThePcAsItWas)
{
    const std::pair<std::string, std::string> rows[] = {
        {"time_us,code\n10,300\n", "line 2: '300' is no code"},
        {"10,5\n5,6\n", "line 2: the time 5 goes back"},
        {"time_us,code\n10,5\nsoon,6\n", "line 3: 'soon' is no time"},
        {"10,5\n20\n", "line 2: '' is no code"},
    };
    for (const auto &[text, reason] : rows) {
        const CodesFile file(text);
        VirtualPc pc;
        pc.setFamily(Family::Win9x);
        std::string error;
        EXPECT_FALSE(configureScenario(pc, "no-plug,codes:" + file.path(), error)) << text;
        EXPECT_THAT(error, HasSubstr(reason));
        EXPECT_EQ(pc.adapter(0x378).present(), false) << "the PC was set up all the same";
    }
    VirtualPc pc;
    std::string error;
    EXPECT_FALSE(configureScenario(pc, "no-plug,codes:/nonexistent/codes.csv", error));
    EXPECT_THAT(error, HasSubstr("cannot be opened"));
}

// A stream that never ends and has no line end, as /dev/zero reads; it
// counts what was taken from it.
class Endless : public std::streambuf {
public:
    std::size_t taken = 0;

protected:
    int_type underflow() override
    {
        setg(m_buffer, m_buffer, m_buffer + sizeof m_buffer);
        taken += sizeof m_buffer;
        return traits_type::to_int_type(m_buffer[0]);
    }

private:
    char m_buffer[4096] = {};
};

TEST(CodesDevice, AFileWithoutLineEndsIsRefusedAfterItsLongestLine)
{
    Endless zeros;
    std::istream in(&zeros);
    std::vector<CodeChange> changes;
    std::string error;
    EXPECT_FALSE(readCodeChanges(in, changes, error));
    EXPECT_EQ(error.rfind("line 1: longer than", 0), 0u) << error;
    EXPECT_LT(zeros.taken, 1u << 20);
}

TEST(Cable, EachSideReadsWhatTheOtherDrives)
{
    VirtualPc pc;
    std::string error;
    ASSERT_TRUE(configureScenario(pc, "no-plug,cable", error)) << error;
    pc.busWrite(0x378, 0x3C);
    pc.busWrite(0x27A, kInputMode);
    EXPECT_EQ(pc.busRead(0x278), 0x3C);
    pc.busWrite(0x378, 0xC1);
    EXPECT_EQ(pc.busRead(0x278), 0xC1);
    // The other way, and nobody driving: the lines float high.
    pc.busWrite(0x37A, kInputMode);
    pc.busWrite(0x27A, 0);
    pc.busWrite(0x278, 0x42);
    EXPECT_EQ(pc.busRead(0x378), 0x42);
    pc.busWrite(0x27A, kInputMode);
    EXPECT_EQ(pc.busRead(0x378), 0xFF);
}

TEST(Adapter, OneThatCannotTurnAroundReadsBackItsLatch)
{
    VirtualPc pc;
    VirtualPc::configureDemo(pc);
    pc.adapter(0x378).setPlug(Plug::None);
    pc.adapter(0x378).setBidirectional(false);
    pc.busWrite(0x37A, kInputMode);
    pc.busWrite(0x378, 0x5A);
    EXPECT_EQ(pc.busRead(0x378), 0x5A);
    EXPECT_TRUE(pc.adapter(0x378).drivesData());
}

} // namespace
