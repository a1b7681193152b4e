#pragma once

#include <cstdio>
#include <string>

namespace pinlamp {

// The new content of a file, written beside it and put in its place only
// when complete and on disk: until commit() the old file stays as it was,
// whatever fails. A symbolic link in the file's place stays a link; the
// file it leads to is the one replaced. Errors are errno values (Windows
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
