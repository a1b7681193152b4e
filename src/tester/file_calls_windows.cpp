#include "tester/file_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

namespace pinlamp::files {

namespace fs = std::filesystem;

namespace {

int errnoFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}

} // namespace

int openForReading(const std::string &path, std::FILE *&stream)
{
    stream = std::fopen(path.c_str(), "rb");
    return stream ? 0 : errno;
}

bool ownLink(const fs::path &) { return true; }

int processId() { return _getpid(); }

int openExisting(const std::string &path, std::FILE *&stream)
{
    stream = std::fopen(path.c_str(), "wb");
    return stream ? 0 : errno;
}

int createNew(const std::string &path, const std::string &, std::FILE *&stream)
{
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return errno;
    stream = _fdopen(fd, "wb");
    if (!stream) {
        const int error = errno;
        _close(fd);
        std::error_code ignored;
        fs::remove(path, ignored);
        return error;
    }
    return 0;
}

int syncToDisk(std::FILE *stream) { return _commit(_fileno(stream)) != 0 ? errno : 0; }

int replace(const std::string &from, const std::string &to)
{
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return errnoFor(GetLastError());
    return 0;
}

} // namespace pinlamp::files
