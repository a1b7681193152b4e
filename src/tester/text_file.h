#pragma once

#include "tester/replacement_file.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace pinlamp {

// A failed file operation, described for the user; with the errno value,
// the operation ("create", "write", ...) and the file's full path for a
// report outside the window.
class EInOutError : public std::runtime_error {
public:
    EInOutError(const std::string &message, int code, std::string operation = {},
                std::string path = {})
        : std::runtime_error(message), m_code(code), m_operation(std::move(operation)),
          m_path(std::move(path)) {}
    int code() const { return m_code; }
    const std::string &operation() const { return m_operation; }
    const std::string &path() const { return m_path; }

private:
    int m_code;
    std::string m_operation;
    std::string m_path;
};

// A text file bound to a name, read and written a line at a time. Every
// failed operation raises EInOutError. What is written replaces the file
// only at close(), all at once: a write that fails leaves the old file.
//
// Reading follows the Windows text convention: a line ends at LF or CR LF,
// a CR not followed by LF is skipped, and a byte 0x1A ends the text.
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    void assign(std::string name);
    const std::string &name() const { return m_name; }
    // The full path of the name, as it was when first assigned: the
    // current folder may go away later.
    const std::string &path() const { return m_path; }

    void reset();   // open for reading
    void rewrite(); // start the file's new content
    void close();   // after rewrite(): put the new content in place

    // Reads the current line up to its end or up to `maxChars` characters,
    // whichever comes first: the rest of a longer line is never read.
    std::string readLine(std::size_t maxChars);
    // Writes the text and CR LF.
    void writeLine(const std::string &text);

private:
    int next();
    void discard(); // closes without reporting, before the file is reopened
    [[noreturn]] void failOnForeignLink() const;
    [[noreturn]] void fail(const char *action, const char *operation, int error) const;

    std::string m_name;
    std::string m_path;
    std::FILE *m_file = nullptr;
    ReplacementFile m_replacement;
    bool m_endOfText = false;
};

} // namespace pinlamp
