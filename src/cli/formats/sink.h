#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace pinlamp::cli {

// Set when the program is asked to stop (a signal, Ctrl+C): one flag for
// the whole program, which each system's signal handler sets. Once it is
// set, output whose reader takes nothing is given up after a second, so
// that a stop never waits on a reader.
inline std::atomic<bool> &stopFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// Where a command's text goes: standard output or error, a file, or a
// string in tests. A write that fails is remembered, and the sink then
// takes nothing more.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(std::string_view text) = 0;
    // Hands what is buffered to the system; false when something failed.
    virtual bool flush() { return !failed(); }
    virtual bool failed() const { return false; }
    // Why the sink failed, as the system says it.
    virtual std::string failure() const { return {}; }
    // Looks whether the reader has gone for good (a pipe's reader closed
    // it): the sink then fails as a write to it would.
    virtual void checkReader() {}
};

class StringSink : public Sink {
public:
    void write(std::string_view text) override { m_text.append(text); }
    const std::string &text() const { return m_text; }
    void clear() { m_text.clear(); }

private:
    std::string m_text;
};

// A buffered writer on a file descriptor. Writes go out in large blocks,
// or at once on each flush when `eager` (a terminal that a person reads).
// A write to a pipe or a terminal waits for room without ever sleeping in
// the system, so that a stop request is seen however long the reader
// takes; after a stop the reader has a second to take the rest.
class FileSink : public Sink {
public:
    FileSink(int fd, bool ownsFd, bool eager);
    ~FileSink() override;
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    static FileSink &standardOutput();
    static FileSink &standardError();

    void write(std::string_view text) override;
    bool flush() override;
    bool failed() const override { return m_errno != 0 || m_stalled; }
    std::string failure() const override;
    void checkReader() override;
    bool eager() const { return m_eager; }

private:
    bool drain();
    bool writeAll(const char *data, std::size_t size);
    bool waitForRoom();

    int m_fd;
    bool m_ownsFd;
    bool m_eager;
    bool m_mayWait;
    int m_errno = 0;
    bool m_stalled = false; // its reader took nothing for a second after a stop
    std::size_t m_used = 0;
    char m_buffer[64 * 1024];
};

} // namespace pinlamp::cli
