#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// The calls the window's files make that each system spells its own way
// (the build picks file_calls_posix.cpp or file_calls_windows.cpp).
// Each returns 0 or an errno value.
namespace pinlamp::files {

// Opens a regular file for reading without ever waiting: a FIFO or a
// device in place of the file fails (EINVAL; EISDIR for a folder) instead
// of blocking.
int openForReading(const std::string &path, std::FILE *&stream);

// Whether a symbolic link may be followed: it belongs to the user running
// the program, or to root.
bool trustedLink(const std::filesystem::path &link);

int processId();

// Whether no process `pid` runs any more. A process that exists but is not
// the user's to signal still runs.
bool processGone(int pid);

// Whether `path` itself, not what a link leads to, is a regular file that
// belongs to the user running the program.
bool ownRegularFile(const std::filesystem::path &path);

// The longest name, in bytes, that a file in `folder` may have.
std::size_t longestName(const std::filesystem::path &folder);

// Opens a pipe or a device for writing, without waiting for a reader that
// may never come.
int openExisting(const std::string &path, std::FILE *&stream);

// Creates `path`, which must not exist yet, for writing; with the
// permissions of `permissionsOf` when that is not empty. On failure after
// the file was made, the file is removed again.
int createNew(const std::string &path, const std::string &permissionsOf, std::FILE *&stream);

// Writes what the system holds of the stream's file to the disk.
int syncToDisk(std::FILE *stream);

// Puts `from` in `to`'s place, the move itself reaching the disk.
int replace(const std::string &from, const std::string &to);

} // namespace pinlamp::files
