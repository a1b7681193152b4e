#include "cli/formats/file_descriptor.h"

#include <unistd.h>

namespace pinlamp::cli::fd {

long writeSome(int fd, const char *data, std::size_t size) { return ::write(fd, data, size); }
int close(int fd) { return ::close(fd); }
bool isTerminal(int fd) { return ::isatty(fd) != 0; }
int descriptorOf(std::FILE *stream) { return fileno(stream); }

} // namespace pinlamp::cli::fd
