#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace pinlamp {

// A failed file operation, described for the user.
class EInOutError : public std::runtime_error {
public:
    EInOutError(const std::string &message, int code) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// A text file bound to a name, read and written a line at a time. Every
// failed operation raises EInOutError.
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

    void reset();   // open for reading
    void rewrite(); // create, or empty an existing file, for writing
    void close();

    // Reads the rest of the current line, keeps at most `maxChars` of its
    // characters, and moves to the start of the next line.
    std::string readLine(std::size_t maxChars);
    // Writes the text and CR LF.
    void writeLine(const std::string &text);

private:
    int next();
    void discard(); // closes without reporting, before the file is reopened
    [[noreturn]] void fail(const char *action, int error) const;

    std::string m_name;
    std::FILE *m_file = nullptr;
    bool m_endOfText = false;
};

} // namespace pinlamp
