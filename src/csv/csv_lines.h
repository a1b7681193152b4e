#pragma once

// The CSV files that users hand the programs (a stimulus PC's log, a codes
// device's changes), read as a hostile file would have to be: a line at a
// time with a bound on its length, cells as spreadsheets and lab software
// quote them, and text from the file shown in a message only with its
// control bytes made visible.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pinlamp::csv {

// The lines of a file, numbered from 1, without their line ends ("\n" or
// "\r\n") and without the byte order mark that some editors put before the
// first one.
class LineReader {
public:
    LineReader(std::istream &in, std::size_t longestLine) : m_in(in), m_longest(longestLine) {}

    // The next line; false at the end of the file, or when a line is longer
    // than the bound (then tooLong(), and the reading stops there, so that a
    // file without line ends such as /dev/zero is refused, not read into
    // memory for ever).
    bool next(std::string &line);
    bool tooLong() const { return m_tooLong; }
    // Whether the stream failed, rather than ended.
    bool failed() const { return m_in.bad(); }
    std::size_t number() const { return m_number; }
    std::size_t longest() const { return m_longest; }

private:
    std::istream &m_in;
    std::size_t m_longest;
    std::size_t m_number = 0;
    bool m_tooLong = false;
};

// The cells of one line: split at the commas outside quotes; a cell in
// double quotes may hold commas, and "" for a quote; blanks around a cell
// are dropped. Nothing, with the reason, for a quote left open or text
// after a closing quote.
std::optional<std::vector<std::string>> cells(std::string_view line, std::string &why);

// The rows of a file: its lines that hold more than blanks, each split into
// its cells. An error names the line to blame.
class RowReader {
public:
    RowReader(std::istream &in, std::size_t longestLine) : m_lines(in, longestLine) {}

    // The next row's cells; false at the end of the file, and false with
    // error() set when a line cannot be read as a row (a quote left open, a
    // line longer than the bound) or the stream failed.
    bool next(std::vector<std::string> &row);
    const std::string &error() const { return m_error; }
    // "line N: ", before the caller's own words on the row just read.
    std::string where() const { return "line " + std::to_string(m_lines.number()) + ": "; }
    std::size_t number() const { return m_lines.number(); }

private:
    LineReader m_lines;
    std::string m_error;
};

// Text from a file as a message may show it: at most `longest` bytes of it
// (cut between characters, with "..." after), and every byte that could
// steer a terminal (the control characters, DEL, bytes that are not UTF-8,
// and the C1 controls written in UTF-8) as \xHH, so that ESC shows as \x1B.
std::string shown(std::string_view text, std::size_t longest = 40);

} // namespace pinlamp::csv
