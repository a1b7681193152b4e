/*
 * Passes the three calls on to the operating system and folds its -1 and errno convention into a
 * single negative return value.
 */
#include "platform/linux/kernel.h"

#include <cerrno>
#include <fcntl.h>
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
        // A signal can interrupt a sleeping request such as PPCLAIM; it is issued again, so
        // callers never see -EINTR.
        do {
            result = ::ioctl(fd, request, argument);
        } while (result < 0 && errno == EINTR);
        return result < 0 ? -errno : result;
    }
};

} // namespace

Kernel &systemKernel()
{
    static SystemKernel kernel;
    return kernel;
}

} // namespace pinlamp::linuxhost
