#include "tester/trace/trace_record.h"

#include "tester/trace/trace_lines.h"

#include "cli/formats/lines.h"
#include "cli/formats/record_file.h"
#include "cli/formats/trace_writer.h"

#include <filesystem>

namespace pinlamp::trace {

namespace {

// The trace's rows in the tool's order of lines (by pin), and the levels
// carried across from one order to the other.
struct LineOrder {
    std::vector<const cli::Line *> lines;
    std::array<std::size_t, kLineCount> bitOfRow{};

    LineOrder()
    {
        for (const cli::Line &line : cli::kLines)
            lines.push_back(&line);
        for (std::size_t row = 0; row < kLineCount; ++row)
            for (std::size_t bit = 0; bit < lines.size(); ++bit)
                if (lines[bit]->pin == kTraceLines[row].pin)
                    bitOfRow[row] = bit;
    }

    std::uint32_t levels(std::uint32_t rows) const
    {
        std::uint32_t out = 0;
        for (std::size_t row = 0; row < kLineCount; ++row)
            if (rows & (1u << row))
                out |= 1u << bitOfRow[row];
        return out;
    }
};

} // namespace

std::string writeVcd(const std::string &path, std::uint32_t startLevels,
                     const std::vector<std::pair<std::int64_t, std::uint32_t>> &changes,
                     std::int64_t start, std::int64_t end,
                     const std::vector<std::pair<std::int64_t, std::int64_t>> &unseen,
                     const std::string &title)
{
    // A window must not wait for a pipe's reader, nor write into a device:
    // the record goes to a file only.
    std::error_code status;
    const auto type = std::filesystem::status(path, status).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular)
        return "не удалось записать " + path + ": это не обычный файл";
    std::string error;
    auto file = cli::RecordFile::create(path, error);
    if (!file)
        return "не удалось создать " + path + ": " + error;
    static const LineOrder order;
    auto writer = cli::makeTraceWriter(cli::TraceFormat::Vcd, *file, title);
    std::uint32_t levels = order.levels(startLevels);
    writer->begin(order.lines, levels);
    auto span = unseen.begin();
    const auto since = [start](std::int64_t micros) { return std::uint64_t(micros - start); };
    // The unseen spans that begin by `micros`, each whole when it ends by then.
    bool open = false;
    const auto unseenUntil = [&](std::int64_t micros) {
        for (;;) {
            if (open && span->second <= micros) {
                writer->unseenEnds(since(span->first), since(span->second));
                open = false;
                ++span;
            }
            if (open || span == unseen.end() || span->first > micros)
                return;
            writer->unseenBegins(since(span->first));
            open = true;
        }
    };
    for (const auto &[micros, rows] : changes) {
        unseenUntil(micros);
        const std::uint32_t next = order.levels(rows);
        if (next == levels)
            continue;
        writer->change(std::uint64_t(micros - start), levels, next);
        levels = next;
    }
    unseenUntil(end);
    writer->end(std::uint64_t(end - start));
    if (!file->commit())
        return "не удалось записать " + path + ": " + file->failure();
    return {};
}

} // namespace pinlamp::trace
