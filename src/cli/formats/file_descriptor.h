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

// Whether a write to the descriptor can wait for a reader (a pipe, a
// terminal, a socket), as a write to a file on disk does not.
bool mayWait(int fd);
// The most that one write takes at once where there is room for any:
// a write of no more than this after waitForRoom never waits.
std::size_t roomUnit();
// Waits up to `millis` for room to write: 1 when there is room (or the
// write would fail at once), 0 when the time ran out, -1 with errno set
// (EINTR when a signal came).
int waitForRoom(int fd, int millis);
// Whether the reader at the other end has gone (a pipe's reader closed it,
// a terminal hung up), so that nothing written will ever be read.
bool readerGone(int fd);

} // namespace pinlamp::cli::fd
