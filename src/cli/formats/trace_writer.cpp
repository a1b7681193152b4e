// The three formats of a watch: plain text for a person, CSV for a
// spreadsheet, and a Value Change Dump for waveform viewers.
#include "cli/formats/trace_writer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace pinlamp::cli {

namespace {

// Appends to a fixed buffer, so that a change costs no allocation.
class FixedLine {
public:
    void add(std::string_view text)
    {
        const std::size_t n = std::min(text.size(), sizeof m_text - m_size);
        std::memcpy(m_text + m_size, text.data(), n);
        m_size += n;
    }
    void add(char c) { add(std::string_view(&c, 1)); }
    void add(std::uint64_t number)
    {
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
        add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    std::string_view text() const { return {m_text, m_size}; }

private:
    // Room for the widest line the writers make (the text format naming all
    // seventeen levels, under 200 characters) with margin; add() cuts rather
    // than overruns.
    char m_text[512];
    std::size_t m_size = 0;
};

bool high(std::uint32_t levels, std::size_t line) { return (levels >> line) & 1u; }

// "0 ack=High busy=Low ...", then one line per change naming what changed.
class TextWriter : public TraceWriter {
public:
    explicit TextWriter(Sink &sink) : m_sink(sink) {}

    void begin(const std::vector<const Line *> &lines, std::uint32_t levels) override
    {
        m_lines = lines;
        write(0, ~std::uint32_t{0}, levels);
    }
    void change(std::uint64_t micros, std::uint32_t before, std::uint32_t after) override
    {
        write(micros, before ^ after, after);
    }
    // "1200 unseen until 27500": nothing was seen between the two.
    void unseenBegins(std::uint64_t) override {}
    void unseenEnds(std::uint64_t from, std::uint64_t to) override
    {
        FixedLine line;
        line.add(from);
        line.add(" unseen until ");
        line.add(to);
        line.add('\n');
        m_sink.write(line.text());
    }
    void end(std::uint64_t) override {}

private:
    void write(std::uint64_t micros, std::uint32_t changed, std::uint32_t levels)
    {
        FixedLine line;
        line.add(micros);
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (!high(changed, i))
                continue;
            line.add(' ');
            line.add(m_lines[i]->name);
            line.add('=');
            line.add(levelName(high(levels, i)));
        }
        line.add('\n');
        m_sink.write(line.text());
    }

    Sink &m_sink;
    std::vector<const Line *> m_lines;
};

// A header row, then one row of every line's level (1 high, 0 low) at the
// start and after each change.
class CsvWriter : public TraceWriter {
public:
    explicit CsvWriter(Sink &sink) : m_sink(sink) {}

    void begin(const std::vector<const Line *> &lines, std::uint32_t levels) override
    {
        m_count = lines.size();
        FixedLine header;
        header.add("time_us");
        for (const Line *line : lines) {
            header.add(',');
            header.add(line->name);
        }
        header.add('\n');
        m_sink.write(header.text());
        row(0, levels);
    }
    void change(std::uint64_t micros, std::uint32_t, std::uint32_t after) override
    {
        row(micros, after);
    }
    // "unseen,1200,27500", in the place where the span ends.
    void unseenBegins(std::uint64_t) override {}
    void unseenEnds(std::uint64_t from, std::uint64_t to) override
    {
        FixedLine line;
        line.add("unseen,");
        line.add(from);
        line.add(',');
        line.add(to);
        line.add('\n');
        m_sink.write(line.text());
    }
    void end(std::uint64_t) override {}

private:
    void row(std::uint64_t micros, std::uint32_t levels)
    {
        FixedLine line;
        line.add(micros);
        for (std::size_t i = 0; i < m_count; ++i) {
            line.add(',');
            line.add(high(levels, i) ? '1' : '0');
        }
        line.add('\n');
        m_sink.write(line.text());
    }

    Sink &m_sink;
    std::size_t m_count = 0;
};

// One 1-bit wire per line, named after it, in a module named after the port;
// the time unit is 1 us. The last timestamp is the end of the watch, so that
// a viewer shows its whole length.
class VcdWriter : public TraceWriter {
public:
    VcdWriter(Sink &sink, std::string title) : m_sink(sink), m_title(std::move(title))
    {
        // A scope's name is one word.
        for (char &c : m_title) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        if (m_title.empty())
            m_title = "port";
    }

    void begin(const std::vector<const Line *> &lines, std::uint32_t levels) override
    {
        m_count = lines.size();
        std::string header = "$version pinlamp-cli $end\n"
                             "$timescale 1 us $end\n"
                             "$scope module " + m_title + " $end\n";
        for (std::size_t i = 0; i < lines.size(); ++i)
            header += std::string("$var wire 1 ") + identifier(i) + " " + lines[i]->name + " $end\n";
        header += std::string("$var wire 1 ") + identifier(m_count) + " unseen $end\n";
        header += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
        m_sink.write(header);
        FixedLine values;
        for (std::size_t i = 0; i < m_count; ++i)
            value(values, i, levels);
        values.add('0');
        values.add(identifier(m_count));
        values.add("\n$end\n");
        m_sink.write(values.text());
    }
    void change(std::uint64_t micros, std::uint32_t before, std::uint32_t after) override
    {
        seenAgain();
        FixedLine line;
        stamp(line, micros);
        for (std::size_t i = 0; i < m_count; ++i) {
            if (high(before ^ after, i))
                value(line, i, after);
        }
        m_sink.write(line.text());
    }
    // A wire of its own, 1 where the port went unread, so that a viewer
    // shows where nothing was seen.
    // A span that ends where the record does stays 1 to the end, which
    // then ends on its time as every record does: its end is written only
    // once something follows it.
    void unseenBegins(std::uint64_t micros) override
    {
        seenAgain();
        unseen(micros, '1');
    }
    void unseenEnds(std::uint64_t, std::uint64_t to) override { m_seenAgain = to; }
    void end(std::uint64_t micros) override
    {
        if (m_seenAgain && *m_seenAgain < micros)
            seenAgain();
        if (micros <= m_last)
            return;
        FixedLine line;
        line.add('#');
        line.add(micros);
        line.add('\n');
        m_sink.write(line.text());
    }

private:
    void seenAgain()
    {
        if (!m_seenAgain)
            return;
        const std::uint64_t at = *m_seenAgain;
        m_seenAgain.reset();
        unseen(at, '0');
    }
    void unseen(std::uint64_t micros, char level)
    {
        FixedLine line;
        stamp(line, micros);
        line.add(level);
        line.add(identifier(m_count));
        line.add('\n');
        m_sink.write(line.text());
    }
    // A timestamp, unless the last one written is the same; never one that
    // goes back.
    void stamp(FixedLine &line, std::uint64_t micros)
    {
        micros = std::max(micros, m_last);
        if (micros != m_last || !m_timed) {
            line.add('#');
            line.add(micros);
            line.add('\n');
        }
        m_last = micros;
        m_timed = true;
    }
    // Printable, and neither '#' nor '$', which start timestamps and keywords.
    static char identifier(std::size_t line) { return static_cast<char>('A' + line); }
    static void value(FixedLine &line, std::size_t i, std::uint32_t levels)
    {
        line.add(high(levels, i) ? '1' : '0');
        line.add(identifier(i));
        line.add('\n');
    }

    Sink &m_sink;
    std::string m_title;
    std::size_t m_count = 0;
    std::uint64_t m_last = 0;
    bool m_timed = false; // a timestamp was written after the values at 0
    std::optional<std::uint64_t> m_seenAgain; // an unseen span's end, not yet written
};

} // namespace

std::optional<TraceFormat> parseTraceFormat(std::string_view name)
{
    if (name == "text")
        return TraceFormat::Text;
    if (name == "csv")
        return TraceFormat::Csv;
    if (name == "vcd")
        return TraceFormat::Vcd;
    return std::nullopt;
}

std::unique_ptr<TraceWriter> makeTraceWriter(TraceFormat format, Sink &sink, std::string title)
{
    switch (format) {
    case TraceFormat::Text: return std::make_unique<TextWriter>(sink);
    case TraceFormat::Csv: return std::make_unique<CsvWriter>(sink);
    case TraceFormat::Vcd: return std::make_unique<VcdWriter>(sink, std::move(title));
    }
    return nullptr;
}

} // namespace pinlamp::cli
