/*
 * Reads CSV text line by line and makes pieces of it fit for messages. RowReader::next() pulls
 * lines from LineReader::next(), skips the blank ones and splits the first other one with cells(),
 * putting the line number before a complaint about it. Lines are cut before quotes are looked at,
 * so a quoted cell cannot run over a line end. shown() stands apart: it walks text by UTF-8
 * characters and escapes control characters and the bytes that characterLength() rejects.
 */
#include "csv/csv_lines.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace pinlamp::csv {

namespace {

// The cast matters: isspace() is undefined for negative values other than EOF, and a plain char
// above 0x7F can be negative.
bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// How many bytes the UTF-8 character at the start of `text` takes, or 0
// when it is none (a stray continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF, or cut short).
std::size_t characterLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // Narrowed below for four leads: E0 80 and F0 80 would start overlong forms, ED A0 a surrogate
    // (U+D800), and F4 90 a value beyond U+10FFFF.
    unsigned char lowest = 0x80, highest = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            lowest = 0xA0;
        if (lead == 0xED)
            highest = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            lowest = 0x90;
        if (lead == 0xF4)
            highest = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, since byte(1) of a text cut short would read past its end.
    if (text.size() < length || byte(1) < lowest || byte(1) > highest)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

void escape(std::string &out, unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    out += text;
}

} // namespace

bool LineReader::next(std::string &line)
{
    line.clear();
    m_tooLong = false;
    bool any = false;
    for (int c = m_in.get(); c != std::char_traits<char>::eof(); c = m_in.get()) {
        any = true;
        if (c == '\n')
            break;
        // Tested before the character is added: with a bound of 5, a line of five characters
        // passes and a sixth stops the reading. A "\r" and a byte order mark count towards the
        // bound, as they are removed later.
        if (line.size() == m_longest) {
            ++m_number;
            m_tooLong = true;
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
    // A final "\n" starts no further line, while a last line without one is still returned.
    if (!any)
        return false;
    ++m_number;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (m_number == 1 && line.starts_with("\xEF\xBB\xBF"))
        line.erase(0, 3);
    return true;
}

bool RowReader::next(std::vector<std::string> &row)
{
    std::string line;
    while (m_lines.next(line)) {
        if (trimmed(line).empty())
            continue;
        std::string why;
        auto split = cells(line, why);
        if (!split) {
            m_error = where() + why;
            return false;
        }
        row = std::move(*split);
        return true;
    }
    if (m_lines.tooLong())
        m_error = where() + "longer than " + std::to_string(m_lines.longest()) + " characters";
    else if (m_lines.failed())
        m_error = "it cannot be read";
    return false;
}

std::optional<std::vector<std::string>> cells(std::string_view line, std::string &why)
{
    std::vector<std::string> row;
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && blank(line[at]))
            ++at;
        std::string cell;
        if (at < line.size() && line[at] == '"') {
            const std::size_t opened = at++;
            for (;;) {
                if (at == line.size()) {
                    why = "the quote at character " + std::to_string(opened + 1) + " is not closed";
                    return std::nullopt;
                }
                if (line[at] == '"') {
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        cell += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                cell += line[at++];
            }
            while (at < line.size() && blank(line[at]))
                ++at;
            if (at < line.size() && line[at] != ',') {
                why = "text follows the quoted cell that ends at character " + std::to_string(at);
                return std::nullopt;
            }
        } else {
            // A quote inside an unquoted cell is an ordinary character: 3"x4 stays as it is.
            const std::size_t comma = line.find(',', at);
            const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
            cell = std::string(trimmed(line.substr(at, end - at)));
            at = end;
        }
        row.push_back(std::move(cell));
        if (at >= line.size())
            return row;
        // Another cell follows each comma, even at the line's end, so "a," gives "a" and an empty
        // cell.
        ++at; // the comma
    }
}

std::string shown(std::string_view text, std::size_t longest)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = byte < 0x80 ? 1 : characterLength(text.substr(at));
        // The bound counts bytes of the input, not of the output: 40 ESC bytes fit a bound of 40
        // and come out as 160 characters. A character that would cross the bound is left out
        // whole.
        if (at + (length == 0 ? 1 : length) > longest) {
            out += "...";
            break;
        }
        // When no valid character starts here, only this one byte is escaped and decoding begins
        // again at the next, so a good character after a bad byte survives.
        if (byte < 0x20 || byte == 0x7F || length == 0) {
            escape(out, byte);
            ++at;
            continue;
        }
        // U+0080 to U+009F, which some terminals take as controls (U+009B as CSI).
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            escape(out, byte);
            escape(out, static_cast<unsigned char>(text[at + 1]));
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

} // namespace pinlamp::csv
