#pragma once

#include <cstdio>
#include <string>

namespace pinlamp {

// Whether the way to `path` passes a symbolic link that belongs to another
// user, as any of its folders or as the file itself. Such a link is never
// followed: whoever can plant a link in a shared folder could otherwise make
// the program write any file it may write (the kernel's rule for links in
// sticky folders, applied everywhere). Links of root are followed: nobody
// less privileged can have planted one, and the system's own paths pass
// them (/var/run, or /lib on a system with a merged /usr).
bool isForeignLink(const std::string &path);

// The new content of a file, written beside it and put in its place only
// when complete and on disk: until commit() the old file stays as it was,
// whatever fails. A symbolic link in the file's place stays a link; the
// file it leads to is the one replaced, when the link is the user's own
// (another user's link, there or on the way, gives EACCES, and nothing is
// written). The new content is named after the file, with the process and
// a serial number; open() removes what processes that were killed while
// writing the same file left behind. Errors are errno values (Windows
// errors are mapped to the nearest one).
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile(); // abandons what was not committed
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Starts the new content of `path`; 0 or an errno value.
    int open(const std::string &path);
    std::FILE *stream() const { return m_stream; }
    // Flushes the new content to disk and puts it in the file's place.
    int commit();
    void abandon();

private:
    std::string m_target;    // the file replaced, links followed
    std::string m_temporary; // empty when writing straight into the target
    std::FILE *m_stream = nullptr;
};

} // namespace pinlamp
