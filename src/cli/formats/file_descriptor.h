#pragma once

#include <cstddef>
#include <cstdio>

// The few calls on a file descriptor that the tool's output makes, in each
// system's spelling (the build picks file_descriptor_posix.cpp or
// file_descriptor_windows.cpp).
namespace pinlamp::cli::fd {

// As write(2): how many bytes went, or -1 with errno set.
long writeSome(int fd, const char *data, std::size_t size);
int close(int fd);
bool isTerminal(int fd);
int descriptorOf(std::FILE *stream);

} // namespace pinlamp::cli::fd
