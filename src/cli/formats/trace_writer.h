#pragma once

#include "cli/formats/lines.h"
#include "cli/formats/sink.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pinlamp::cli {

enum class TraceFormat { Text, Csv, Vcd };

std::optional<TraceFormat> parseTraceFormat(std::string_view name);

// Writes a record of the levels of some lines over time. Levels travel as
// one bit per line, bit i for lines[i], set when the pin is high; times are
// microseconds from the start.
class TraceWriter {
public:
    virtual ~TraceWriter() = default;
    // The lines and their levels at time 0.
    virtual void begin(const std::vector<const Line *> &lines, std::uint32_t levels) = 0;
    // Called only when something changed.
    virtual void change(std::uint64_t micros, std::uint32_t before, std::uint32_t after) = 0;
    // A span in which the port went unread for longer than the record's
    // resolution, so that a change in it may have been missed: said as it
    // begins and again, whole, as it ends. Changes may come between.
    virtual void unseenBegins(std::uint64_t micros) = 0;
    virtual void unseenEnds(std::uint64_t from, std::uint64_t to) = 0;
    // The end of the record; after it the record is complete.
    virtual void end(std::uint64_t micros) = 0;
};

// `title` names what was watched, for the formats that carry it.
std::unique_ptr<TraceWriter> makeTraceWriter(TraceFormat format, Sink &sink, std::string title);

} // namespace pinlamp::cli
