#include "cli/formats/record_file.h"

#include "cli/formats/file_descriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pinlamp::cli {

std::unique_ptr<RecordFile> RecordFile::create(const std::string &path, std::string &error)
{
    std::unique_ptr<RecordFile> file(new RecordFile);
    if (const int code = file->m_file.open(path)) {
        std::error_code ignored;
        if (code == EACCES && isForeignLink(path))
            error = "it leads through a symbolic link of another user, which is not followed; "
                    "nothing was written, and the link and what it leads to are as they were";
        else if (code == ENXIO && std::filesystem::is_fifo(path, ignored))
            // The system's words ("No such device or address") would send
            // the user looking for a device.
            error = "no one reads this FIFO: a reader must open it first, then the command";
        else
            error = std::strerror(code);
        return nullptr;
    }
    // The sink writes the descriptor itself, with its own buffer: the
    // stream stays empty and only closes the file.
    file->m_sink =
        std::make_unique<FileSink>(fd::descriptorOf(file->m_file.stream()), false, false);
    return file;
}

std::string RecordFile::failure() const
{
    return m_error ? std::strerror(m_error) : m_sink->failure();
}

bool RecordFile::commit()
{
    if (m_closed)
        return m_error == 0 && !m_sink->failed();
    m_closed = true;
    if (!m_sink->flush()) {
        m_file.abandon();
        return false;
    }
    if (m_error == 0)
        m_error = m_file.commit();
    return m_error == 0;
}

} // namespace pinlamp::cli
