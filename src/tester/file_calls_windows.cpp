/*
 * Gives the file calls their Windows form, partly through the C runtime, which reports in errno,
 * and partly through Win32, which reports through GetLastError. The ownership check compares a
 * file's owner with the owner recorded in this process's token.
 */
#include "tester/file_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <vector>
#include <windows.h>
#include <aclapi.h>

namespace pinlamp::files {

namespace fs = std::filesystem;

namespace {

// Translates a Win32 error into the errno value callers expect; a code not listed becomes EIO.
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

bool trustedLink(const fs::path &) { return true; }

int processId() { return _getpid(); }

bool processGone(int pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // Other failures, such as denied access, mean that the process may well exist, so they count
    // as still running.
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    // A process object can still be opened after its process has ended while some handle to it
    // remains. The zero timeout only asks whether it is signalled, which it is once the process
    // has ended.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

namespace {

// The owner that files this process makes are given, which for an
// administrator is the administrators' group rather than the user.
bool ownerOfOwnFiles(PSID owner)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    // This call passes no buffer and only fetches the size needed.
    GetTokenInformation(token, TokenOwner, nullptr, 0, &size);
    // Elements of pointer size keep the buffer aligned for TOKEN_OWNER. With 8-byte pointers, a
    // size of 28 gives 28 / 8 + 1 = 4 elements, or 32 bytes.
    std::vector<void *> buffer(size / sizeof(void *) + 1);
    bool same = false;
    if (size && GetTokenInformation(token, TokenOwner, buffer.data(),
                                    static_cast<DWORD>(buffer.size() * sizeof(void *)), &size))
        same = EqualSid(owner, reinterpret_cast<TOKEN_OWNER *>(buffer.data())->Owner) != 0;
    CloseHandle(token);
    return same;
}

} // namespace

bool ownRegularFile(const fs::path &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The attributes are those of a link itself, not its target, so a symbolic link is turned away
    // here as a reparse point.
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool own = ownerOfOwnFiles(owner);
    // The owner points into the descriptor, so this must come after the comparison.
    LocalFree(descriptor);
    return own;
}

// Windows counts a name's length in UTF-16 units, never more than its bytes.
std::size_t longestName(const fs::path &) { return 255; }

int openExisting(const std::string &path, std::FILE *&stream)
{
    stream = std::fopen(path.c_str(), "wb");
    return stream ? 0 : errno;
}

int createNew(const std::string &path, const std::string &, std::FILE *&stream)
{
    // _O_EXCL makes the call fail when the path exists, and _O_BINARY keeps line ends as they are
    // written.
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
    // This call sets no errno, so its error goes through errnoFor.
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return errnoFor(GetLastError());
    return 0;
}

} // namespace pinlamp::files
