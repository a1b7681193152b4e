/*
 * Passes each call straight to the operating system and folds the -1-and-errno convention into one
 * result, so callers test only for a negative value. systemKernel() hands out one shared object
 * that holds no state.
 */
#include "homes/linux/kernel.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pinlamp::linuxhost {

namespace {

class SystemKernel : public Kernel {
public:
    int open(const std::string &path, int flags) override
    {
        const int fd = ::open(path.c_str(), flags);
        return fd < 0 ? -errno : fd;
    }
    int close(int fd) override { return ::close(fd) < 0 ? -errno : 0; }
    int ioctl(int fd, unsigned long request, void *argument) override
    {
        int result;
        // A signal can interrupt the ioctl before it finishes, so it is made again.
        do {
            result = ::ioctl(fd, request, argument);
        } while (result < 0 && errno == EINTR);
        return result < 0 ? -errno : result;
    }
    int poll(int fd, short events, int timeoutMs) override
    {
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, timeoutMs);
        // An interrupted wait looks like a timeout and may end early.
        if (result < 0)
            return errno == EINTR ? 0 : -errno;
        return result == 0 ? 0 : entry.revents;
    }
};

} // namespace

Kernel &systemKernel()
{
    static SystemKernel kernel;
    return kernel;
}

} // namespace pinlamp::linuxhost
