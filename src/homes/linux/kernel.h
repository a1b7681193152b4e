#pragma once

#include <cerrno>
#include <string>

namespace pinlamp::linuxhost {

// The system calls the ppdev home makes, as a seam: the real kernel, or a
// fake in tests. Failures return -errno.
class Kernel {
public:
    virtual ~Kernel() = default;
    virtual int open(const std::string &path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
    // Waits at most `timeoutMs` for `events` on the descriptor: the events
    // that came, 0 on a timeout. A kernel that cannot wait says -ENOSYS.
    virtual int poll(int fd, short events, int timeoutMs)
    {
        (void)fd, (void)events, (void)timeoutMs;
        return -ENOSYS;
    }
};

Kernel &systemKernel();

} // namespace pinlamp::linuxhost
