#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pinlamp::cli {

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
    bool failed() const override { return m_errno != 0; }
    std::string failure() const override;
    bool eager() const { return m_eager; }

private:
    bool drain();

    int m_fd;
    bool m_ownsFd;
    bool m_eager;
    int m_errno = 0;
    std::size_t m_used = 0;
    char m_buffer[64 * 1024];
};

} // namespace pinlamp::cli
