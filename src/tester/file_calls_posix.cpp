/*
 * Wraps the POSIX calls for opening, creating, syncing and replacing files. The functions that
 * open a file get a descriptor first, because they need open flags and checks that come before any
 * stream exists, and turn it into a stream as their last step. Until fdopen succeeds they own the
 * descriptor and close it on failure; afterwards it belongs to the stream.
 */
#include "tester/file_calls.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pinlamp::files {

namespace fs = std::filesystem;

int openForReading(const std::string &path, std::FILE *&stream)
{
    // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer. The type
    // is then checked on the descriptor, so the file examined is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info{};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return error;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    stream = fdopen(fd, "rb");
    if (!stream) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        return error;
    }
    return 0;
}

bool trustedLink(const fs::path &link)
{
    struct stat info{};
    return lstat(link.c_str(), &info) == 0 && (info.st_uid == geteuid() || info.st_uid == 0);
}

int processId() { return static_cast<int>(getpid()); }

bool processGone(int pid)
{
    // Signal 0 delivers nothing and only tests for the process. Zero and negative numbers, which
    // kill takes as process groups, are answered with false.
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool ownRegularFile(const fs::path &path)
{
    struct stat info{};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

std::size_t longestName(const fs::path &folder)
{
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

int openExisting(const std::string &path, std::FILE *&stream)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    stream = fdopen(fd, "wb");
    if (!stream) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    return 0;
}

int createNew(const std::string &path, const std::string &permissionsOf, std::FILE *&stream)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // The settings keep the permissions they had.
    struct stat info{};
    if (!permissionsOf.empty() && stat(permissionsOf.c_str(), &info) == 0)
        fchmod(fd, info.st_mode & 07777);
    stream = fdopen(fd, "wb");
    if (!stream) {
        const int error = errno;
        ::close(fd);
        std::error_code ignored;
        fs::remove(path, ignored);
        return error;
    }
    return 0;
}

int syncToDisk(std::FILE *stream) { return fsync(fileno(stream)) != 0 ? errno : 0; }

int replace(const std::string &from, const std::string &to)
{
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return errno;
    // The rename itself reaches the disk with its folder.
    const fs::path folder = fs::path(to).parent_path();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return 0;
}

} // namespace pinlamp::files
