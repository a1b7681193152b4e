/*
 * Reads and writes one named text file through two separate channels: m_file for reading and
 * m_replacement for new content. assign() comes first, then reset() with readLine() or rewrite()
 * with writeLine(), and close() ends either. Both reset() and rewrite() begin with discard(), so
 * at most one channel is open at a time and unfinished output is abandoned. Errors travel as errno
 * values to fail(), which throws them as an EInOutError.
 */
#include "tester/text_file.h"

#include "tester/file_calls.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pinlamp {

namespace {

constexpr int kEndOfText = 0x1A;

// The reason in the user's words where we know them, else the system's own.
// Only a file opened for reading can itself be missing; a file being
// created is missing its folder.
std::string describe(int error, bool openedForReading)
{
    switch (error) {
    case ENOENT:
        return openedForReading ? "файл не найден" : "папки, в которой он лежит, больше нет";
    case ENOTDIR: return "часть пути к нему — не папка";
    case EFBIG: return "превышен допустимый размер файла";
    case EACCES:
    case EPERM: return "отказано в доступе";
    case EISDIR: return "это папка, а не файл";
    case EROFS: return "диск защищён от записи";
    case ENOSPC: return "нет места на диске";
    case EMFILE:
    case ENFILE: return "слишком много открытых файлов";
    case EIO: return "ошибка ввода-вывода";
    case EINVAL: return "это не обычный файл";
    case ENXIO: return "это канал, который никто не читает";
    default: return std::strerror(error);
    }
}

// A regular file only, opened without waiting (see files::openForReading).
std::FILE *openForReading(const std::string &name, int &error)
{
    std::FILE *file = nullptr;
    error = files::openForReading(name, file);
    return error ? nullptr : file;
}

} // namespace

TextFile::~TextFile()
{
    // Destroying the object after rewrite() without close() drops what was written, since close()
    // is what commits it.
    discard();
}

void TextFile::assign(std::string name)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(name, error);
    // When no absolute path can be had, a repeated assign() of the same name keeps the path found
    // earlier; a new name is stored as given. m_name is overwritten last because the comparison
    // needs the old one.
    if (!error)
        m_path = absolute.lexically_normal().string();
    else if (name != m_name || m_path.empty())
        m_path = name;
    m_name = std::move(name);
}

void TextFile::fail(const char *action, const char *operation, int error) const
{
    // The operation selects the wording: ENOENT from "open" says the file is missing, the same
    // code from "create" or "save" says its folder is gone.
    throw EInOutError("Не удалось " + std::string(action) + " файл \"" + m_name + "\": " +
                          describe(error, std::string_view(operation) == "open") + ".",
                      error, operation, m_path);
}

void TextFile::reset()
{
    discard();
    int error = 0;
    if (isForeignLink(m_name))
        failOnForeignLink();
    m_file = openForReading(m_name, error);
    if (!m_file)
        fail("открыть для чтения", "open", error);
    m_endOfText = false;
}

void TextFile::rewrite()
{
    discard();
    if (isForeignLink(m_name))
        failOnForeignLink();
    if (const int error = m_replacement.open(m_name))
        fail("создать", "create", error);
}

void TextFile::failOnForeignLink() const
{
    throw EInOutError("Файл \"" + m_name +
                          "\" — ссылка, принадлежащая другому пользователю; по ней не идём, "
                          "ни ссылка, ни её цель не изменены.",
                      EACCES, "follow another user's link", m_path);
}

void TextFile::discard()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_replacement.abandon();
}

void TextFile::close()
{
    // A stream here means rewrite() was called, and its discard() already left m_file null.
    if (m_replacement.stream()) {
        if (const int error = m_replacement.commit())
            fail("сохранить", "save", error);
        return;
    }
    // m_file is cleared before fclose(), which ends the stream even when it fails; otherwise the
    // destructor would close it again.
    std::FILE *file = m_file;
    m_file = nullptr;
    if (file && std::fclose(file) != 0)
        fail("закрыть", "close", errno);
}

int TextFile::next()
{
    // Sticky until reset(): what follows a 0x1A in the file stays hidden, and further calls keep
    // giving EOF.
    if (m_endOfText)
        return EOF;
    const int c = std::getc(m_file);
    // getc() gives bytes as 0 to 255, so a 0xFF byte is not taken for EOF; ferror() tells a failed
    // read from the real end.
    if (c == EOF) {
        if (std::ferror(m_file))
            fail("прочитать", "read", errno ? errno : EIO);
        m_endOfText = true;
    } else if (c == kEndOfText) {
        m_endOfText = true;
        return EOF;
    }
    return c;
}

std::string TextFile::readLine(std::size_t maxChars)
{
    if (!m_file)
        fail("прочитать", "read", EBADF);
    std::string line;
    // Skipped CRs do not count towards maxChars. Reaching the limit leaves the position inside the
    // line: with maxChars 4, "abcdef" gives "abcd" and another call would start at 'e'. An empty
    // result can be an empty line or the end of the text.
    while (line.size() < maxChars) {
        const int c = next();
        if (c == EOF || c == '\n')
            break;
        if (c != '\r') // before LF it ends the line; alone it is skipped
            line.push_back(static_cast<char>(c));
    }
    return line;
}

void TextFile::writeLine(const std::string &text)
{
    std::FILE *file = m_replacement.stream();
    if (!file)
        fail("записать", "write", EBADF);
    const std::string line = text + "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
        // Nothing of a file that cannot be written whole stays beside the old one.
        const int error = errno;
        // errno was saved first, because the cleanup in abandon() may change it.
        m_replacement.abandon();
        fail("записать", "write", error);
    }
}

} // namespace pinlamp
