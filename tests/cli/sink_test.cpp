// Output on a descriptor: whatever the reader does, everything written
// arrives intact, a reader that has gone is noticed, and after a stop a
// reader that takes nothing is given up on instead of waited for.
#include "cli/formats/sink.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace pinlamp::cli;

namespace {

class Pipe : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(m_ends), 0); }
    void TearDown() override
    {
        closeEnd(0);
        closeEnd(1);
        stopFlag().store(false);
    }
    int reader() const { return m_ends[0]; }
    int writer() const { return m_ends[1]; }
    void closeEnd(int end)
    {
        if (m_ends[end] >= 0)
            ::close(m_ends[end]);
        m_ends[end] = -1;
    }

private:
    int m_ends[2] = {-1, -1};
};

std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    return text;
}

// Much more than the pipe holds, in pieces that straddle the buffer and
// whole blocks larger than it, to a reader that takes its time.
TEST_F(Pipe, EverythingWrittenArrivesInOrder)
{
    const std::string text = pattern(3 * 1024 * 1024 + 123);
    std::string received;
    std::thread drain([&] {
        char buffer[1000];
        for (long got; (got = ::read(reader(), buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
            if (received.size() % 97 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    {
        FileSink sink(dup(writer()), true, false);
        std::size_t at = 0;
        for (const std::size_t piece : {1u, 4095u, 70000u, 300000u, 17u}) {
            for (int i = 0; i < 3 && at < text.size(); ++i) {
                const std::size_t size = std::min(piece, text.size() - at);
                sink.write(std::string_view(text).substr(at, size));
                at += size;
            }
        }
        sink.write(std::string_view(text).substr(at));
        EXPECT_TRUE(sink.flush()) << sink.failure();
    }
    closeEnd(1);
    drain.join();
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text) << "the output arrived changed";
}

TEST_F(Pipe, AReaderThatHasGoneIsNoticedWithoutAWrite)
{
    FileSink sink(writer(), false, false);
    sink.checkReader();
    EXPECT_FALSE(sink.failed()) << "the reader is still there";
    closeEnd(0);
    sink.checkReader();
    EXPECT_TRUE(sink.failed());
    EXPECT_EQ(sink.failure(), "Broken pipe");
}

// The reader keeps the pipe open and never reads: once a stop was asked
// for, the rest is given up on after about a second.
TEST_F(Pipe, AfterAStopAReaderThatTakesNothingIsGivenUpOn)
{
    const std::string text = pattern(512 * 1024);
    FileSink sink(writer(), false, false);
    std::thread signal([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stopFlag().store(true);
    });
    sink.write(text);
    signal.join();
    EXPECT_FALSE(sink.flush());
    EXPECT_EQ(sink.failure(), "its reader took nothing for a second after the stop");
}

// A file on disk never waits for a reader, so a stop does not cut it short.
TEST(FileOnDisk, IsWrittenWholeAfterAStop)
{
    char name[] = "/tmp/pinlamp-sink-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    stopFlag().store(true);
    const std::string text = pattern(200000);
    {
        FileSink sink(fd, true, false);
        sink.write(text);
        EXPECT_TRUE(sink.flush()) << sink.failure();
    }
    stopFlag().store(false);
    EXPECT_EQ(std::filesystem::file_size(name), text.size());
    unlink(name);
}

} // namespace
#endif
