#include "tester/replacement_file.h"

#include "tester/file_calls.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <system_error>

namespace pinlamp {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one path before it gives ELOOP.
constexpr int kMostLinks = 40;

struct Resolution {
    fs::path target;
    int error = 0;
    bool foreignLink = false; // the error is a link of another user on the way
};

Resolution failed(fs::path where, int error, bool foreignLink = false)
{
    return {std::move(where), error, foreignLink};
}

// `folder` holds no links, so its parent is the one the kernel would find.
fs::path parentOf(const fs::path &folder)
{
    if (folder.empty() || folder.filename() == "..")
        return folder / "..";
    if (folder == folder.root_path())
        return folder;
    return folder.parent_path();
}

// The file that holds the content, found one component at a time as the
// kernel walks a path, so that every link on the way meets the same rule: a
// link of another user is not followed (EACCES), wherever it stands. A
// file that does not exist yet gives the path it would have.
Resolution resolve(const fs::path &path)
{
    if (path.empty())
        return failed(path, ENOENT);
    if (!path.has_filename())
        return failed(path, EISDIR);
    const fs::path relative = path.relative_path();
    std::deque<fs::path> pending(relative.begin(), relative.end());
    fs::path folder = path.root_path();
    int links = 0;
    while (!pending.empty()) {
        const fs::path part = pending.front();
        pending.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            folder = parentOf(folder);
            continue;
        }
        const fs::path entry = folder / part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(entry, error);
        if (fs::is_symlink(status)) {
            if (!files::trustedLink(entry))
                return failed(entry, EACCES, true);
            if (++links > kMostLinks)
                return failed(entry, ELOOP);
            const fs::path leadsTo = fs::read_symlink(entry, error);
            if (error)
                return failed(entry, error.value());
            if (leadsTo.has_root_path())
                folder = leadsTo.root_path();
            const fs::path rest = leadsTo.relative_path();
            pending.insert(pending.begin(), rest.begin(), rest.end());
            continue;
        }
        folder = entry;
        if (pending.empty()) {
            if (error && error != std::errc::no_such_file_or_directory)
                return failed(entry, error.value());
        } else if (error) {
            return failed(entry, error.value());
        } else if (!fs::is_directory(status)) {
            return failed(entry, ENOTDIR);
        }
    }
    return {folder};
}

std::string hex(std::uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return text;
}

std::uint32_t fingerprint(const std::string &text)
{
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// The name of a temporary of the file `name`, within the folder's limit of
// `longest` bytes: a name that leaves no room for the suffix gives up its
// end for a fingerprint of the whole, so that each long name still has
// temporaries of its own. It is cut between characters, not inside one.
std::string temporaryName(const std::string &name, int pid, unsigned serial, std::size_t longest)
{
    const std::string suffix = "." + std::to_string(pid) + "." + std::to_string(serial) + ".new";
    if (name.size() + suffix.size() <= longest)
        return name + suffix;
    const std::string mark = "~" + hex(fingerprint(name));
    std::size_t kept = longest > suffix.size() + mark.size() ? longest - suffix.size() - mark.size()
                                                             : 0;
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return name.substr(0, kept) + mark + suffix;
}

// A number as temporaryName() writes it, and nothing else.
template <typename Number>
bool parseNumber(std::string_view text, Number &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() &&
           std::to_string(value) == text;
}

// Whether `entry` is exactly a temporary of `name`, and the process that made it.
bool isTemporaryOf(const std::string &entry, const std::string &name, std::size_t longest,
                   int &pid)
{
    constexpr std::string_view kEnd = ".new";
    std::string_view rest = entry;
    if (rest.size() <= kEnd.size() || rest.substr(rest.size() - kEnd.size()) != kEnd)
        return false;
    rest.remove_suffix(kEnd.size());
    const std::size_t serialDot = rest.rfind('.');
    if (serialDot == std::string_view::npos)
        return false;
    const std::size_t pidDot = rest.rfind('.', serialDot == 0 ? 0 : serialDot - 1);
    if (pidDot == std::string_view::npos || pidDot == serialDot)
        return false;
    unsigned serial = 0;
    if (!parseNumber(rest.substr(serialDot + 1), serial) ||
        !parseNumber(rest.substr(pidDot + 1, serialDot - pidDot - 1), pid) || pid <= 0)
        return false;
    return entry == temporaryName(name, pid, serial, longest);
}

// What a process that was killed while writing left of its own temporaries
// of the same file. A temporary of a live process is another writer's work
// in progress, and a file that is not the user's own is not ours to take.
void removeLeftovers(const fs::path &folder, const std::string &name, std::size_t longest)
{
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        try {
            const fs::path &entry = entries->path();
            int pid = 0;
            if (isTemporaryOf(entry.filename().string(), name, longest, pid) &&
                files::processGone(pid) && files::ownRegularFile(entry)) {
                std::error_code ignored;
                fs::remove(entry, ignored);
            }
        } catch (const std::exception &) {
            // A name the system cannot spell here is no leftover of ours.
        }
    }
}

std::string temporaryBeside(const fs::path &target)
{
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.parent_path();
    const std::string name = target.filename().string();
    const std::size_t longest = files::longestName(folder);
    removeLeftovers(folder, name, longest);
    return (folder / temporaryName(name, files::processId(), counter++, longest)).string();
}

} // namespace

bool isForeignLink(const std::string &path)
{
    return resolve(path).foreignLink;
}

ReplacementFile::~ReplacementFile()
{
    abandon();
}

int ReplacementFile::open(const std::string &path)
{
    abandon();
    const Resolution resolution = resolve(path);
    if (resolution.error)
        return resolution.error;
    const fs::path &target = resolution.target;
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
    const int error = files::createNew(m_temporary, regular ? m_target : std::string(), m_stream);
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
