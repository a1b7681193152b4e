#pragma once

#include "cli/formats/sink.h"
#include "tester/replacement_file.h"

#include <memory>
#include <string>

namespace pinlamp::cli {

// A file that a command writes its record to. The record is written beside
// the file and put in its place when it ends, as the window saves its
// settings: a record that fails (a full disk) leaves the old file as it was
// and no partial one. A pipe or a device named as the file is written
// straight, as it cannot be replaced. A symbolic link of another user on the
// way is not followed.
class RecordFile : public Sink {
public:
    // Null, with the system's reason, when the record cannot be begun.
    static std::unique_ptr<RecordFile> create(const std::string &path, std::string &error);

    void write(std::string_view text) override
    {
        if (!m_closed)
            m_sink->write(text);
    }
    bool flush() override { return (m_closed || m_sink->flush()) && m_error == 0; }
    bool failed() const override { return m_sink->failed() || m_error != 0; }
    std::string failure() const override;
    void checkReader() override
    {
        if (!m_closed)
            m_sink->checkReader();
    }

    // Puts the record in the file's place; false when it failed, and then
    // the old file stays. Going without it abandons the record.
    bool commit();

private:
    RecordFile() = default;

    ReplacementFile m_file; // outlives the sink that writes into it
    std::unique_ptr<FileSink> m_sink;
    int m_error = 0;
    bool m_closed = false; // its descriptor may belong to something else by now
};

} // namespace pinlamp::cli
