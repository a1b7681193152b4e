#include "tester/text_file.h"

#include <cerrno>
#include <sys/stat.h>

namespace pinlamp {

namespace {

constexpr int kEndOfText = 0x1A;

std::string describe(int error)
{
    switch (error) {
    case ENOENT: return "файл не найден";
    case EACCES:
    case EPERM: return "отказано в доступе";
    case EISDIR: return "это папка, а не файл";
    case EROFS: return "диск защищён от записи";
    case ENOSPC: return "нет места на диске";
    case EMFILE:
    case ENFILE: return "слишком много открытых файлов";
    case EIO: return "ошибка ввода-вывода";
    default: return "ошибка ввода-вывода " + std::to_string(error);
    }
}

} // namespace

TextFile::~TextFile()
{
    discard();
}

void TextFile::assign(std::string name)
{
    m_name = std::move(name);
}

void TextFile::fail(const char *action, int error) const
{
    throw EInOutError("Не удалось " + std::string(action) + " файл \"" + m_name + "\": " +
                          describe(error) + ".",
                      error);
}

void TextFile::reset()
{
    discard();
    m_file = std::fopen(m_name.c_str(), "rb");
    if (!m_file)
        fail("открыть для чтения", errno);
    struct stat info{};
    if (fstat(fileno(m_file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(m_file);
        m_file = nullptr;
        fail("открыть для чтения", EISDIR);
    }
    m_endOfText = false;
}

void TextFile::rewrite()
{
    discard();
    m_file = std::fopen(m_name.c_str(), "wb");
    if (!m_file)
        fail("создать", errno);
}

void TextFile::discard()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void TextFile::close()
{
    std::FILE *file = m_file;
    m_file = nullptr;
    if (file && std::fclose(file) != 0)
        fail("закрыть", errno);
}

int TextFile::next()
{
    if (m_endOfText)
        return EOF;
    const int c = std::getc(m_file);
    if (c == EOF) {
        if (std::ferror(m_file))
            fail("прочитать", errno ? errno : EIO);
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
        fail("прочитать", EBADF);
    std::string line;
    for (int c = next(); c != EOF && c != '\n'; c = next()) {
        if (c == '\r')
            continue; // before LF it ends the line; alone it is skipped
        if (line.size() < maxChars)
            line.push_back(static_cast<char>(c));
    }
    return line;
}

void TextFile::writeLine(const std::string &text)
{
    if (!m_file)
        fail("записать", EBADF);
    const std::string line = text + "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size())
        fail("записать", errno);
}

} // namespace pinlamp
