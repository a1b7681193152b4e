#include "tester/replacement_file.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace pinlamp {

namespace fs = std::filesystem;

namespace {

bool ownLink(const fs::path &link)
{
#ifdef _WIN32
    (void)link;
    return true;
#else
    struct stat info{};
    return lstat(link.c_str(), &info) == 0 && info.st_uid == geteuid();
#endif
}

// Follows symbolic links to the file that holds the content; a link that
// leads nowhere yet gives the path it leads to. Another user's link is not
// followed: EACCES.
fs::path finalTarget(fs::path path, int &error)
{
    error = 0;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code status;
        if (!fs::is_symlink(fs::symlink_status(path, status)))
            return path;
        if (!ownLink(path)) {
            error = EACCES;
            return path;
        }
        const fs::path next = fs::read_symlink(path, status);
        if (status) {
            error = status.value();
            return path;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    error = ELOOP;
    return path;
}

std::string temporaryBeside(const fs::path &target)
{
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = static_cast<int>(getpid());
#endif
    fs::path name = target;
    name += "." + std::to_string(pid) + "." + std::to_string(counter++) + ".new";
    return name.string();
}

#ifdef _WIN32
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
#endif

} // namespace

bool isForeignLink(const std::string &path)
{
    int error = 0;
    finalTarget(path, error);
    return error == EACCES;
}

ReplacementFile::~ReplacementFile()
{
    abandon();
}

int ReplacementFile::open(const std::string &path)
{
    abandon();
    int error = 0;
    const fs::path target = finalTarget(path, error);
    if (error)
        return error;
    std::error_code status;
    const fs::file_status existing = fs::status(target, status);
    if (fs::is_directory(existing))
        return EISDIR;
    m_target = target.string();

    const bool regular = fs::is_regular_file(existing);
    if (fs::exists(existing) && !regular) {
        // A pipe or a device cannot be replaced, only written to; without
        // waiting for a reader that may never come.
#ifdef _WIN32
        m_stream = std::fopen(m_target.c_str(), "wb");
        return m_stream ? 0 : errno;
#else
        const int fd = ::open(m_target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        m_stream = fdopen(fd, "wb");
        if (!m_stream) {
            error = errno;
            ::close(fd);
        }
        return error;
#endif
    }

    m_temporary = temporaryBeside(target);
#ifdef _WIN32
    const int fd = _open(m_temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = errno;
        m_temporary.clear();
        return error;
    }
    m_stream = _fdopen(fd, "wb");
    if (!m_stream) {
        error = errno;
        _close(fd);
        abandon();
    }
    return error;
#else
    const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        m_temporary.clear();
        return error;
    }
    // The settings keep the permissions they had.
    struct stat info{};
    if (regular && stat(m_target.c_str(), &info) == 0)
        fchmod(fd, info.st_mode & 07777);
    m_stream = fdopen(fd, "wb");
    if (!m_stream) {
        error = errno;
        ::close(fd);
        abandon();
    }
    return error;
#endif
}

int ReplacementFile::commit()
{
    if (!m_stream)
        return EBADF;
    std::FILE *stream = m_stream;
    m_stream = nullptr;
    int error = 0;
    if (std::fflush(stream) != 0)
        error = errno;
#ifdef _WIN32
    else if (!m_temporary.empty() && _commit(_fileno(stream)) != 0)
        error = errno;
#else
    else if (!m_temporary.empty() && fsync(fileno(stream)) != 0)
        error = errno;
#endif
    if (std::fclose(stream) != 0 && error == 0)
        error = errno;
    if (error == 0 && !m_temporary.empty()) {
#ifdef _WIN32
        if (!MoveFileExA(m_temporary.c_str(), m_target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = errnoFor(GetLastError());
#else
        if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
            error = errno;
        } else {
            // The rename itself reaches the disk with its folder.
            const fs::path folder = fs::path(m_target).parent_path();
            const int dir = ::open(folder.empty() ? "." : folder.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                fsync(dir);
                ::close(dir);
            }
        }
#endif
        if (error == 0)
            m_temporary.clear();
    }
    abandon();
    return error;
}

void ReplacementFile::abandon()
{
    if (m_stream)
        std::fclose(m_stream);
    m_stream = nullptr;
    if (!m_temporary.empty()) {
        std::error_code ignored;
        fs::remove(m_temporary, ignored);
    }
    m_temporary.clear();
}

} // namespace pinlamp
