/*
 * Lays out help text and words durations, JSON and unseen time for printing. fittedLine does the
 * breaking at kHelpWidth: fittedText hands it each line with that line's own indentation, and
 * helpTable hands it description lines already padded to their column. filledLines breaks lines
 * itself, because its pieces may hold spaces at which fittedLine would cut. Widths are counted in
 * bytes, and no state is kept between calls.
 */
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
        // The search starts at index 80, not 79: a space there leaves exactly 80 characters before
        // it.
        std::size_t cut = rest.rfind(' ', kHelpWidth);
        // No space after the first word fits, so that word stays whole and the cut moves to the
        // space behind it, if there is one.
        if (cut == std::string::npos || cut <= first)
            cut = rest.find(' ', first);
        if (cut == std::string::npos)
            break;
        const std::size_t next = rest.find_first_not_of(' ', cut);
        const std::size_t end = rest.find_last_not_of(' ', cut) + 1;
        text += rest.substr(0, end) + "\n";
        if (next == std::string::npos)
            return text;
        // The new first word starts at `indent` and the next cut falls behind it, so each further
        // round uses up at least one word and the loop ends.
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
        // The last line may lack a newline; the clamp keeps remove_prefix within the text.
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
        // The 1 is the joining space. A line without a piece is never broken, so an overlong piece
        // still gets placed, and the first piece follows `head` with no space added.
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
    // With `widest` 10 and names of 4, 8 and 15 characters, width is 8 and the descriptions start
    // at column 12; the longest name gets a line of its own.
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
            // Pads after the name on the first line and from nothing on later ones; a name left in
            // `line` ends at least two columns short, so nothing is cut off.
            line.resize(column, ' ');
            text += fittedLine(line.append(words), column);
            line.clear();
            help.remove_prefix(std::min(end + 1, help.size()));
        }
        // Only a name without a description is still waiting here.
        if (!line.empty())
            text += line + "\n";
    }
    return text;
}

std::string formatDuration(Nanoseconds duration)
{
    const auto ns = static_cast<double>(duration.count());
    // The size without its sign picks the unit, so -1500 ns prints as "-1.500 us".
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

namespace {

// "26.4 ms", "850 us", "1.200 s": a span as a person reads it.
std::string spanText(std::int64_t micros)
{
    char text[32];
    // Below 10 ms whole microseconds are kept: 9999 prints as "9999 us", 26400 as "26.4 ms".
    if (micros >= 1000000)
        std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(micros) / 1e6);
    else if (micros >= 10000)
        std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(micros) / 1e3);
    else
        std::snprintf(text, sizeof text, "%lld us", static_cast<long long>(micros));
    return text;
}

} // namespace

std::string unseenText(const acquisition::UnseenSummary &unseen, std::uint64_t elapsedMicros,
                       std::int64_t resolutionMicros)
{
    if (unseen.spans == 0)
        return "nothing unseen (no gap over " + spanText(resolutionMicros) + ")";
    // A record of no length counts as wholly unseen, which also avoids dividing by zero.
    char share[64];
    std::snprintf(share, sizeof share, " (%.2f %% of %.3f s)",
                  elapsedMicros ? 100.0 * static_cast<double>(unseen.totalMicros) /
                                      static_cast<double>(elapsedMicros)
                                : 100.0,
                  static_cast<double>(elapsedMicros) / 1e6);
    return spanText(unseen.totalMicros) + " unseen in " + counted(unseen.spans, "span") + share +
           ", the longest " + spanText(unseen.longestMicros);
}

void addUnseenJson(Json &record, Json &summary, const acquisition::UnseenSummary &unseen,
                   std::int64_t start)
{
    summary["unseen_us"] = unseen.totalMicros;
    summary["longest_unseen_us"] = unseen.longestMicros;
    summary["unseen_spans"] = unseen.spans;
    Json spans = Json::array();
    for (const acquisition::Span &span : unseen.listed)
        spans.push_back({{"from_us", span.from - start}, {"to_us", span.to - start}});
    record["unseen"] = std::move(spans);
    // `listed` can hold fewer spans than were counted; this member appears only then, to tell a
    // reader that the array is partial.
    if (unseen.spans > unseen.listed.size())
        summary["unseen_listed"] = unseen.listed.size();
}

} // namespace pinlamp::cli
