// The virtual PC's devices for trigger codes: a stimulus PC's output read
// from a file, and a cable between two ports' data pins.
#include "homes/virtual/codes_device.h"
#include "homes/virtual/scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <istream>
#include <sstream>
#include <streambuf>

#ifdef __linux__
#include <unistd.h>
#endif

using namespace pinlamp;
using namespace pinlamp::virtualpc;
using ::testing::HasSubstr;

namespace {

// Sets up a VirtualPc from scenario strings and checks through busWrite and busRead what a data
// port sees when a file of timed codes, a cable or nothing drives its pins. Before a port is read
// as an input, its control register, at base + 2, gets kInputMode so that it stops driving the
// pins itself. Time comes from a local variable behind the PC's clock, so moving that variable is
// what moves the device on. The parsing tests pass a stream straight to readCodeChanges and need
// no PC.
constexpr std::uint8_t kInputMode = 0x20;

// Holds a file on disk for as long as the object lives. The name comes from the running test, so
// an object can only be made inside a test, and two alive at once in one test would share a file.
class CodesFile {
public:
    explicit CodesFile(const std::string &text)
        : m_path(std::filesystem::temp_directory_path() /
                 ("pinlamp_codes_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  ".csv"))
    {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // path() is handed out. Binary mode keeps line ends and escape bytes as given.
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
    // The clock stands at two hours all through the setup, so time 0 in the file has to mean that
    // moment and not the clock's own zero.
    steady_clock::time_point now{hours(2)};
    VirtualPc pc;
    // The lambda holds a reference: assigning to now is enough to change the PC's time, and now
    // has to outlive pc.
    pc.setClock([&now] { return now; });
    const CodesFile file("time_us,code\n100,5\n105,0x81\n2000,0\n");
    std::string error;
    // With the counter on the status pins: both devices drive at once.
    ASSERT_TRUE(configureScenario(pc, "counter,codes:" + file.path(), error)) << error;
    // With bit 5 set in the control register, a read of 0x378 gives the pins and not the port's
    // own latch.
    pc.busWrite(0x37A, kInputMode);
    const steady_clock::time_point start = now;
    // Each change is tried just before its time and on it: 99 still reads 0, 100 reads 5, 104
    // keeps 5 and 105 reads 0x81. The last code holds past the end of the file, as 90000 shows.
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
    // The counter sits in status bits 3 to 6. The shift binds tighter than the mask, and 0x0F then
    // drops bit 7.
    EXPECT_EQ(pc.busRead(0x379) >> 3 & 0x0F, 3) << "the counter, 3 ms in";
}

TEST(CodesDevice, ABadFileIsRefusedWithItsLineAndLeavesThePcAsItWas)
{
    const std::pair<std::string, std::string> rows[] = {
        {"time_us,code\n10,300\n", "line 2: '300' is no code"},
        {"10,5\n5,6\n", "line 2: the time 5 goes back"},
        {"time_us,code\n10,5\nsoon,6\n", "line 3: 'soon' is no time"},
        {"10,5\n20\n", "line 2: '' is no code"},
        {"time_us,code\n-5,1\n", "line 2: the time -5 is before the start: times count from 0"},
        {"-5,1\n", "line 1: the time -5 is before the start"},
        {"time_us,code\n10,5,7\n", "line 2: has 3 cells, not 2 (time_us,code)"},
        {"time_us,code\n\"10,5\n", "line 2: the quote at character 1 is not closed"},
        // Text from the file cannot steer the terminal that shows the error.
        {"time_us,code\n10,\x1B[2J\n", "line 2: '\\x1B[2J' is no code"},
        {"time_us,code\n10,5\n\x1B[2J\x1B[H,6\n", "line 3: '\\x1B[2J\\x1B[H' is no time"},
    };
    for (const auto &[text, reason] : rows) {
        const CodesFile file(text);
        VirtualPc pc;
        pc.setFamily(Family::Win9x);
        std::string error;
        // The faulty part comes last, after no-plug. A scenario that was applied part by part
        // would have changed the adapter by then.
        EXPECT_FALSE(configureScenario(pc, "no-plug,codes:" + file.path(), error)) << text;
        EXPECT_THAT(error, HasSubstr(reason));
        // Plain char may be signed, so without the cast a byte from 0x80 up would be negative and
        // fail the comparison with 0x20.
        for (const char c : error)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << error;
        EXPECT_EQ(pc.adapter(0x378).present(), false) << "the PC was set up all the same";
    }
    VirtualPc pc;
    std::string error;
    // Here opening fails, before there is a line to name.
    EXPECT_FALSE(configureScenario(pc, "no-plug,codes:/nonexistent/codes.csv", error));
    EXPECT_THAT(error, HasSubstr("cannot be opened"));
}

TEST(CodesDevice, ReadsRowsAsEditorsAndLabsWriteThem)
{
    struct Row {
        const char *text;
        std::vector<std::pair<std::int64_t, int>> changes;
    };
    // The first literal is split after the byte order mark because a hex escape takes in all hex
    // digits that follow: written in one piece, \xBF would swallow the 100. The other rows cover
    // CRLF line ends, quoted cells, blanks around cells and empty lines.
    const Row rows[] = {
        // A byte order mark takes no row for a header.
        {"\xEF\xBB\xBF" "100,5\n200,0\n", {{100, 5}, {200, 0}}},
        {"\xEF\xBB\xBFtime_us,code\n100,5\n", {{100, 5}}},
        {"\"time_us\",\"code\"\r\n\"100\",\"0x81\"\r\n", {{100, 0x81}}},
        {" 100 , 5 \n\n\t200,0\n", {{100, 5}, {200, 0}}},
    };
    for (const Row &row : rows) {
        std::istringstream in(row.text);
        std::vector<CodeChange> changes;
        std::string error;
        ASSERT_TRUE(readCodeChanges(in, changes, error)) << row.text << ": " << error;
        // Turned into pairs, which compare with == and print when the test fails.
        std::vector<std::pair<std::int64_t, int>> read;
        for (const CodeChange &change : changes)
            read.emplace_back(change.micros, change.code);
        EXPECT_EQ(read, row.changes) << row.text;
    }
}

#ifdef __linux__
// A pipe, as /dev/stdin is when a shell pipes a file in, gives its rows
// once: a second open of it finds nothing more.
TEST(CodesDevice, APipeIsReadOnce)
{
    using namespace std::chrono;
    // ends[0] is the reading end and ends[1] the writing end. The few bytes fit in the pipe's
    // buffer, so the write finishes with no reader yet, and the writing end is closed before
    // reading because the reader would otherwise wait for more and never meet the end.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string rows = "time_us,code\n100,5\n2000,0\n";
    ASSERT_EQ(::write(ends[1], rows.data(), rows.size()), static_cast<long>(rows.size()));
    ::close(ends[1]);
    steady_clock::time_point now{hours(2)};
    VirtualPc pc;
    pc.setClock([&now] { return now; });
    std::string error;
    // The result is kept rather than asserted on the spot, so that the descriptor is closed even
    // when the setup fails.
    const bool configured =
        configureScenario(pc, "no-plug,codes:/dev/fd/" + std::to_string(ends[0]), error);
    ::close(ends[0]);
    ASSERT_TRUE(configured) << error;
    pc.busWrite(0x37A, kInputMode);
    // 150 lies between the rows at 100 and 2000, so code 5 shows that the rows were kept from the
    // single read.
    now += microseconds(150);
    EXPECT_EQ(pc.busRead(0x378), 0x05);
}
#endif

// A stream that never ends and has no line end, as /dev/zero reads; it
// counts what was taken from it.
class Endless : public std::streambuf {
public:
    // Grows by a whole buffer of 4096 at a time, so it counts what was handed to the stream, not
    // what the reader used.
    std::size_t taken = 0;

protected:
    // Called whenever the buffer is used up. It offers the same zeros again and never returns end
    // of file, so only a limit in the reader can stop the reading.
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
    // rfind with position 0 can match only at the start, so this asks whether the error begins
    // with the text.
    EXPECT_EQ(error.rfind("line 1: longer than", 0), 0u) << error;
    // The limit must strike within 1 MiB, which is 256 fills of the buffer.
    EXPECT_LT(zeros.taken, 1u << 20);
}

TEST(Cable, EachSideReadsWhatTheOtherDrives)
{
    VirtualPc pc;
    std::string error;
    ASSERT_TRUE(configureScenario(pc, "no-plug,cable", error)) << error;
    pc.busWrite(0x378, 0x3C);
    // The second port turns its data pins to input while 0x378 goes on driving. The later 0xC1
    // arrives without another setup step, so the cable follows the level.
    pc.busWrite(0x27A, kInputMode);
    EXPECT_EQ(pc.busRead(0x278), 0x3C);
    pc.busWrite(0x378, 0xC1);
    EXPECT_EQ(pc.busRead(0x278), 0xC1);
    // The other way, and nobody driving: the lines float high.
    pc.busWrite(0x37A, kInputMode);
    // The direction is swapped by releasing 0x378 first and only then letting 0x278 drive, so the
    // two never drive against each other.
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
    // Without this ability bit 5 of the control register releases nothing: the port goes on
    // driving its pins, and a read gives back the 0x5A just written.
    pc.adapter(0x378).setBidirectional(false);
    pc.busWrite(0x37A, kInputMode);
    pc.busWrite(0x378, 0x5A);
    EXPECT_EQ(pc.busRead(0x378), 0x5A);
    EXPECT_TRUE(pc.adapter(0x378).drivesData());
}

} // namespace
