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

// The C runtime's descriptors cannot be polled: writes go straight, and a
// pipe whose reader takes nothing holds them up as it always has.
bool mayWait(int) { return false; }
std::size_t roomUnit() { return 4096; }
int waitForRoom(int, int) { return 1; }
bool readerGone(int) { return false; }

} // namespace pinlamp::cli::fd
