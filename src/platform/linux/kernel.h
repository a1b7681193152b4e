#pragma once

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
};

Kernel &systemKernel();

} // namespace pinlamp::linuxhost
