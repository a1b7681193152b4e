#include "tester/text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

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
    case EINVAL: return "это не обычный файл";
    case ENXIO: return "это канал, который никто не читает";
    default: return "ошибка ввода-вывода " + std::to_string(error);
    }
}

// Opens without ever waiting: a FIFO or a device in place of the file
// fails instead of blocking. For reading, only a regular file will do.
std::FILE *openFile(const std::string &name, bool forWriting, int &error)
{
#ifdef _WIN32
    std::FILE *file = std::fopen(name.c_str(), forWriting ? "wb" : "rb");
    error = file ? 0 : errno;
    return file;
#else
    const int flags = forWriting ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat info{};
    if (fstat(fd, &info) != 0 || (!forWriting && !S_ISREG(info.st_mode))) {
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *file = fdopen(fd, forWriting ? "wb" : "rb");
    error = file ? 0 : errno;
    if (!file)
        ::close(fd);
    return file;
#endif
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
    int error = 0;
    m_file = openFile(m_name, false, error);
    if (!m_file)
        fail("открыть для чтения", error);
    m_endOfText = false;
}

void TextFile::rewrite()
{
    discard();
    int error = 0;
    m_file = openFile(m_name, true, error);
    if (!m_file)
        fail("создать", error);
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
