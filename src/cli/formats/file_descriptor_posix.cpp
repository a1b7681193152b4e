/*
 * Answers the questions about a descriptor with fstat, isatty and poll, so that a writer can wait
 * for room before it calls write.
 */
#include "cli/formats/file_descriptor.h"

#include <climits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinlamp::cli::fd {

long writeSome(int fd, const char *data, std::size_t size) { return ::write(fd, data, size); }
int close(int fd) { return ::close(fd); }
bool isTerminal(int fd) { return ::isatty(fd) != 0; }
int descriptorOf(std::FILE *stream) { return fileno(stream); }

bool mayWait(int fd)
{
    struct stat info{};
    return fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
                                     S_ISCHR(info.st_mode));
}

std::size_t roomUnit() { return PIPE_BUF; }

int waitForRoom(int fd, int millis)
{
    // An error or hang-up also sets revents, so it counts as room and the write that follows
    // reports it.
    pollfd wanted{fd, POLLOUT, 0};
    return ::poll(&wanted, 1, millis) < 0 ? -1 : wanted.revents != 0;
}

bool readerGone(int fd)
{
    // No events are asked for, as poll reports POLLERR and POLLHUP regardless; the zero timeout
    // returns at once.
    pollfd wanted{fd, 0, 0};
    return ::poll(&wanted, 1, 0) > 0 && (wanted.revents & (POLLERR | POLLHUP)) != 0;
}

} // namespace pinlamp::cli::fd
