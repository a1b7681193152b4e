#include "tester/replacement_file.h"

#include "tester/file_calls.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace pinlamp {

namespace fs = std::filesystem;

namespace {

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
        if (!files::ownLink(path)) {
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
    const int pid = files::processId();
    fs::path name = target;
    name += "." + std::to_string(pid) + "." + std::to_string(counter++) + ".new";
    return name.string();
}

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
        return files::openExisting(m_target, m_stream);
    }

    m_temporary = temporaryBeside(target);
    error = files::createNew(m_temporary, regular ? m_target : std::string(), m_stream);
    if (error)
        m_temporary.clear();
    return error;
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
    else if (!m_temporary.empty())
        error = files::syncToDisk(stream);
    if (std::fclose(stream) != 0 && error == 0)
        error = errno;
    if (error == 0 && !m_temporary.empty()) {
        error = files::replace(m_temporary, m_target);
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
