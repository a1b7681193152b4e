#include "cli/formats/sink.h"

#include "cli/formats/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace pinlamp::cli {

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait for room lasts before the stop flag is looked at again:
// a signal ends the wait at once, this covers one that came just before.
constexpr int kWaitSliceMillis = 100;
// What a reader is given to take the rest once a stop was asked for.
constexpr auto kGraceAfterStop = std::chrono::seconds(1);

// A second from when a sink first saw the stop request: one moment for
// every sink, so that standard error after a stalled output gets no second
// of its own. Zero while no stop was seen.
std::atomic<Clock::rep> giveUpTicks{0};

// The moment to give up at, when a stop was asked for.
std::optional<Clock::time_point> giveUpAt()
{
    if (!stopFlag().load(std::memory_order_relaxed)) {
        giveUpTicks.store(0, std::memory_order_relaxed);
        return std::nullopt;
    }
    Clock::rep ticks = 0;
    const Clock::rep later = (Clock::now() + kGraceAfterStop).time_since_epoch().count();
    if (giveUpTicks.compare_exchange_strong(ticks, later, std::memory_order_relaxed))
        ticks = later;
    return Clock::time_point(Clock::duration(ticks));
}

} // namespace

FileSink::FileSink(int fd, bool ownsFd, bool eager)
    : m_fd(fd), m_ownsFd(ownsFd), m_eager(eager), m_mayWait(fd::mayWait(fd))
{
}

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
        writeAll(text.data(), text.size());
        return;
    }
    std::memcpy(m_buffer + m_used, text.data(), text.size());
    m_used += text.size();
    if (m_eager)
        drain();
}

bool FileSink::waitForRoom()
{
    for (;;) {
        int millis = kWaitSliceMillis;
        if (const auto end = giveUpAt()) {
            const auto left = *end - Clock::now();
            millis = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(left).count(), 0,
                kWaitSliceMillis));
        }
        const int ready = fd::waitForRoom(m_fd, millis);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR) {
            m_errno = errno;
            return false;
        }
        if (const auto end = giveUpAt(); end && Clock::now() >= *end) {
            m_stalled = true;
            return false;
        }
    }
}

bool FileSink::writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        std::size_t most = size;
        if (m_mayWait) {
            if (!waitForRoom())
                return false;
            most = std::min(size, fd::roomUnit());
        }
        const long written = fd::writeSome(m_fd, data, most);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_errno = written < 0 ? errno : EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool FileSink::drain()
{
    const bool done = writeAll(m_buffer, m_used);
    m_used = 0;
    return done;
}

bool FileSink::flush()
{
    if (!failed())
        drain();
    return !failed();
}

void FileSink::checkReader()
{
    if (m_mayWait && !failed() && fd::readerGone(m_fd))
        m_errno = EPIPE;
}

std::string FileSink::failure() const
{
    if (m_stalled)
        return "its reader took nothing for a second after the stop";
    return m_errno ? std::strerror(m_errno) : std::string();
}

} // namespace pinlamp::cli
