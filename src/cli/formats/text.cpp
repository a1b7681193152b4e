#include "cli/formats/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pinlamp::cli {

std::string fittedLine(std::string_view line, std::size_t indent)
{
    std::string text;
    std::string rest(line);
    while (rest.size() > kHelpWidth) {
        // Not inside the line's own indentation: that would leave a line
        // of spaces alone.
        const std::size_t first = std::min(rest.find_first_not_of(' '), rest.size());
        std::size_t cut = rest.rfind(' ', kHelpWidth);
        if (cut == std::string::npos || cut <= first)
            cut = rest.find(' ', first);
        if (cut == std::string::npos)
            break;
        const std::size_t next = rest.find_first_not_of(' ', cut);
        const std::size_t end = rest.find_last_not_of(' ', cut) + 1;
        text += rest.substr(0, end) + "\n";
        if (next == std::string::npos)
            return text;
        rest = std::string(indent, ' ') + rest.substr(next);
    }
    return text + rest + "\n";
}

std::string fittedText(std::string_view text)
{
    std::string fitted;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        fitted += fittedLine(line, std::min(line.find_first_not_of(' '), line.size()));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return fitted;
}

std::string filledLines(std::string head, const std::vector<std::string> &pieces,
                        std::size_t indent)
{
    std::string text;
    std::string line = std::move(head);
    bool lineHasPiece = false;
    for (const std::string &piece : pieces) {
        if (lineHasPiece && line.size() + 1 + piece.size() > kHelpWidth) {
            text += line + "\n";
            line.assign(indent, ' ');
            lineHasPiece = false;
        }
        if (lineHasPiece)
            line += ' ';
        line += piece;
        lineHasPiece = true;
    }
    return text + line + "\n";
}

std::string helpTable(const std::vector<HelpRow> &rows, std::size_t widest)
{
    std::size_t width = 0;
    for (const HelpRow &row : rows) {
        if (row.name.size() <= widest)
            width = std::max(width, row.name.size());
    }
    const std::size_t column = 2 + width + 2;
    std::string text;
    for (const HelpRow &row : rows) {
        std::string line = "  " + row.name;
        if (line.size() + 2 > column) {
            text += line + "\n";
            line.clear();
        }
        std::string_view help = row.text;
        while (!help.empty()) {
            const std::size_t end = std::min(help.find('\n'), help.size());
            std::string_view words = help.substr(0, end);
            words.remove_prefix(std::min(words.find_first_not_of(' '), words.size()));
            line.resize(column, ' ');
            text += fittedLine(line.append(words), column);
            line.clear();
            help.remove_prefix(std::min(end + 1, help.size()));
        }
        if (!line.empty())
            text += line + "\n";
    }
    return text;
}

std::string formatDuration(Nanoseconds duration)
{
    const auto ns = static_cast<double>(duration.count());
    const double magnitude = std::abs(ns);
    const char *unit = "ns";
    double value = ns;
    if (magnitude >= 1e9) {
        unit = "s";
        value = ns / 1e9;
    } else if (magnitude >= 1e6) {
        unit = "ms";
        value = ns / 1e6;
    } else if (magnitude >= 1e3) {
        unit = "us";
        value = ns / 1e3;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f %s", value, unit);
    return text;
}

std::string jsonText(const Json &value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace pinlamp::cli
