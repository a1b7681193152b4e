#include "cli/formats/file_descriptor.h"

#include <io.h>

namespace pinlamp::cli::fd {

long writeSome(int fd, const char *data, std::size_t size)
{
    // _write takes an unsigned count; a gigabyte at a time is plenty.
    return _write(fd, data, static_cast<unsigned>(size > 0x40000000 ? 0x40000000 : size));
}
int close(int fd) { return _close(fd); }
bool isTerminal(int fd) { return _isatty(fd) != 0; }
int descriptorOf(std::FILE *stream) { return _fileno(stream); }

} // namespace pinlamp::cli::fd
