#include "cli/formats/sink.h"

#include "cli/formats/file_descriptor.h"

#include <cerrno>
#include <cstring>

namespace pinlamp::cli {

FileSink::FileSink(int fd, bool ownsFd, bool eager) : m_fd(fd), m_ownsFd(ownsFd), m_eager(eager) {}

FileSink::~FileSink()
{
    flush();
    if (m_ownsFd)
        fd::close(m_fd);
}

FileSink &FileSink::standardOutput()
{
    static FileSink sink(1, false, fd::isTerminal(1));
    return sink;
}

FileSink &FileSink::standardError()
{
    static FileSink sink(2, false, true);
    return sink;
}

void FileSink::write(std::string_view text)
{
    if (failed())
        return;
    if (m_used + text.size() > sizeof m_buffer && !drain())
        return;
    if (text.size() > sizeof m_buffer) {
        const char *data = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const long written = fd::writeSome(m_fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                m_errno = written < 0 ? errno : EIO;
                return;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        return;
    }
    std::memcpy(m_buffer + m_used, text.data(), text.size());
    m_used += text.size();
    if (m_eager)
        drain();
}

bool FileSink::drain()
{
    std::size_t done = 0;
    while (done < m_used) {
        const long written = fd::writeSome(m_fd, m_buffer + done, m_used - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_errno = written < 0 ? errno : EIO;
            m_used = 0;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    m_used = 0;
    return true;
}

bool FileSink::flush()
{
    if (!failed())
        drain();
    return !failed();
}

std::string FileSink::failure() const { return m_errno ? std::strerror(m_errno) : std::string(); }

} // namespace pinlamp::cli
