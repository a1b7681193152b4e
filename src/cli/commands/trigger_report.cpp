/*
 * Turns one finished recording into a single string of text, CSV, JSON or Value Change Dump for
 * the caller to write out. triggerReport picks the writer; the writers read codes and transitions
 * from the record's CodeDetector and share helpers for flag names, sorted widths, sample rate and
 * latencies. Times are given relative to the detector's firstMicros, so spans that come on the
 * port's clock are shifted by it first. latencies has to run before the report, because the record
 * carries its result by pointer.
 */
#include "cli/commands/trigger_report.h"

#include "cli/formats/text.h"
#include "ports/hex_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>

namespace pinlamp::cli {

namespace {

// Puts the separator between names and not after the last; no flags give an empty string. The text
// table passes a comma, csv a semicolon, so that several flags stay inside one CSV field.
std::string flagList(unsigned flags, const char *separator)
{
    std::string text;
    for (const char *name : triggerFlagNames(flags))
        text += (text.empty() ? "" : separator) + std::string(name);
    return text;
}

// std::to_string promotes the byte to int, so 65 comes out as digits and not as the letter A;
// hexByte's form follows in brackets.
std::string code(std::uint8_t value)
{
    return std::to_string(value) + " (" + hexByte(value) + ")";
}

// The precision goes into the %.*f format, so 12.34 gives 12.3 by default and 12 with 0 places.
// snprintf is bounded by the buffer, so a number longer than 47 characters is cut short and not
// written past the end.
std::string decimal(double value, int places = 1)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

std::string ordinal(std::size_t place)
{
    // The last two digits are tested before the last one, because 11, 12 and 13 take th: 112
    // leaves 12 and gives 112th, while 22 falls through to 22nd.
    const std::size_t tens = place % 100;
    const char *suffix = tens >= 11 && tens <= 13 ? "th"
                         : place % 10 == 1        ? "st"
                         : place % 10 == 2        ? "nd"
                         : place % 10 == 3        ? "rd"
                                                  : "th";
    return std::to_string(place) + suffix;
}

// count takes in every code of the value, while widths leaves some out, so widths can be empty
// although count is 1 or more.
struct ValueWidths {
    std::size_t count = 0;
    std::vector<std::int64_t> widths; // of the codes whose both edges were seen
};

// The std::map keeps the values in ascending order, which becomes the order of the summaries in
// text and JSON.
std::map<std::uint8_t, ValueWidths> perValue(const std::vector<TriggerCode> &codes)
{
    std::map<std::uint8_t, ValueWidths> values;
    for (const TriggerCode &each : codes) {
        ValueWidths &entry = values[each.value];
        ++entry.count;
        // A code that was on before the start or still on at the end has an edge outside the
        // recording. Its measured width may be too small and would distort the minimum and the
        // median.
        if (!(each.flags & (kFlagHeld | kFlagAtStart)))
            entry.widths.push_back(each.widthMicros);
    }
    // The writers take the minimum from the front, the maximum from the back and the median from
    // the middle, which is right only for sorted widths.
    for (auto &[value, entry] : values)
        std::sort(entry.widths.begin(), entry.widths.end());
    return values;
}

// 500 samples in 250000 us give 2000. An elapsed time of 0 or less gives 0 instead of a division
// by zero.
double samplesPerSecond(const TriggerRecord &record)
{
    return record.elapsedMicros > 0 ? static_cast<double>(record.detector->samples()) * 1e6 /
                                          static_cast<double>(record.elapsedMicros)
                                    : 0.0;
}

// The index is that of the code in the detector's list. The result is empty without a sender, for
// a code that was not paired, and for an index past the vector's end, as when the match was
// stopped and the vector stayed empty.
std::optional<std::int64_t> latencyOf(const TriggerRecord &record, std::size_t index)
{
    if (!record.latencies || index >= record.latencies->size())
        return std::nullopt;
    return (*record.latencies)[index];
}

}

// The counts come first, then a line for each missing, extra and wrong code, then the timing.
// fromSender changes only the wording: places count what was sent or what was expected, and the
// timing is named latency or offset.
std::string triggerMatchText(const MatchResult &match, bool fromSender)
{
    const char *meant = fromSender ? "sent" : "expected";
    std::string text = "match: " + std::to_string(match.matched) + " matched, " +
                       std::to_string(match.missing.size()) + " missing, " +
                       std::to_string(match.extra.size()) + " extra, " +
                       std::to_string(match.wrong.size()) + " wrong\n";
    for (const auto &each : match.missing)
        text += "missing: code " + code(each.value) + ", the " + ordinal(each.place) + " " +
                meant + ", at " + std::to_string(each.timeMicros) + " us\n";
    for (const auto &each : match.extra)
        text += "extra: code " + code(each.value) + ", the " + ordinal(each.place) +
                " received, at " + std::to_string(each.onsetMicros) + " us\n";
    for (const auto &each : match.wrong)
        text += "wrong: code " + code(each.received) + " for " + code(each.expected) + ", the " +
                ordinal(each.place) + " " + meant + ", at " + std::to_string(each.onsetMicros) +
                " us\n";
    // Without an offset the whole timing line is left out, jitter included. Drift can be absent
    // while the offset is known, and then a note takes its place.
    if (match.offsetMicros) {
        text += std::string(fromSender ? "latency" : "offset") + " " +
                decimal(*match.offsetMicros) + " us; jitter p50 " + decimal(match.jitterP50) +
                " us, p99 " + decimal(match.jitterP99) + " us, max " +
                decimal(match.jitterMax) + " us; drift " +
                (match.driftPpm ? decimal(*match.driftPpm) + " ppm"
                                : std::string("not measured (3 codes over 1 s at least)")) +
                "\n";
    }
    return text;
}

namespace {

// Whether the latencies vector is there, not what it holds, decides on the LATENCY_US column and
// on the wording of the match.
std::string text(const TriggerRecord &record)
{
    const CodeDetector &detector = *record.detector;
    const bool withLatency = record.latencies != nullptr;
    std::string out;
    if (record.unseen)
        out += unseenText(*record.unseen, static_cast<std::uint64_t>(record.elapsedMicros),
                          record.resolutionMicros) + "\n";
    if (!record.complete())
        out += incompleteText(record) + "\n";
    // The header and the rows below must pass the same figures to column, or the titles no longer
    // stand over their values.
    out += column("ONSET_US", 12, 2) + column("CODE", 11, 2) +
                      column("WIDTH_US", 10, 2) + column("GAP_US", 10, 2) +
                      column("+-US", 6, 2) + (withLatency ? column("LATENCY_US", 12, 2) : "") +
                      "FLAGS\n";
    const auto &codes = detector.codes();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const TriggerCode &each = codes[i];
        // A code without a latency still gets its cell, filled with a dash, so that the flags
        // after it stay in their column.
        const auto latency = latencyOf(record, i);
        std::string row = column(std::to_string(each.onsetMicros), 12, 2) +
                          column(code(each.value), 11, 2) +
                          column(std::to_string(each.widthMicros), 10, 2) +
                          column(each.gapMicros ? std::to_string(*each.gapMicros) : "-", 10, 2) +
                          column(std::to_string(each.widthUncertaintyMicros), 6, 2) +
                          (withLatency ? column(latency ? std::to_string(*latency) : "-", 12, 2)
                                       : "") +
                          flagList(each.flags, ",");
        // Without flags a row can end in the padding of its last column, which is cut off here.
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        out += row + "\n";
    }
    out += counted(detector.transitionCount(), "transition") + "\n";
    if (record.verbose) {
        for (const Transition &each : detector.transitions())
            out += "transition: " + code(each.value) + " at " + std::to_string(each.atMicros) +
                   " us for " + std::to_string(each.lengthMicros) + " us\n";
    }
    for (const auto &[value, entry] : perValue(codes)) {
        out += code(value) + ": " + counted(entry.count, "code");
        // If a value's codes were all held or at the start there are no widths, and front and back
        // of an empty vector are undefined. With an even number the median is the upper of the
        // middle two: 10, 20, 30 and 40 give index 2, so 30.
        if (!entry.widths.empty())
            out += ", width min " + std::to_string(entry.widths.front()) + " us, median " +
                   std::to_string(entry.widths[entry.widths.size() / 2]) + " us, max " +
                   std::to_string(entry.widths.back()) + " us";
        out += "\n";
    }
    if (record.match)
        out += triggerMatchText(*record.match, withLatency);
    return out;
}

// Nothing is quoted, which works because the fields are numbers, or flag names joined by
// semicolons. The match is not part of this format; runTriggers reports it separately.
std::string csv(const TriggerRecord &record)
{
    const bool withLatency = record.latencies != nullptr;
    std::string out = "value,onset_us,width_us,gap_us,onset_uncertainty_us,width_uncertainty_us,"
                      "flags" + std::string(withLatency ? ",latency_us" : "") + "\n";
    const auto &codes = record.detector->codes();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const TriggerCode &each = codes[i];
        // A code without a gap leaves the field empty but keeps its comma, so the columns after it
        // hold their place.
        out += std::to_string(each.value) + "," + std::to_string(each.onsetMicros) + "," +
               std::to_string(each.widthMicros) + "," +
               (each.gapMicros ? std::to_string(*each.gapMicros) : "") + "," +
               std::to_string(each.onsetUncertaintyMicros) + "," +
               std::to_string(each.widthUncertaintyMicros) + "," + flagList(each.flags, ";");
        // This has to follow the same condition as the header, or rows and header differ in
        // length. An unpaired code gets an empty field.
        if (withLatency) {
            const auto latency = latencyOf(record, i);
            out += "," + (latency ? std::to_string(*latency) : "");
        }
        out += "\n";
    }
    // Each span the port went unread: "unseen,FROM,TO".
    if (record.unseen) {
        // Taking off firstMicros puts the spans on the same zero as onset_us. These rows have
        // three fields, so a reader has to look at the first one before taking a row for a code.
        for (const acquisition::Span &span : record.unseen->listed)
            out += "unseen," + std::to_string(span.from - record.detector->firstMicros()) + "," +
                   std::to_string(span.to - record.detector->firstMicros()) + "\n";
    }
    return out;
}

// Figures that are not known are written as null and keep their key, so a reader can tell unknown
// from 0. latency_us is the key that comes and goes, with record.latencies.
Json json(const TriggerRecord &record)
{
    const CodeDetector &detector = *record.detector;
    Json codes = Json::array();
    for (std::size_t i = 0; i < detector.codes().size(); ++i) {
        const TriggerCode &each = detector.codes()[i];
        Json entry;
        entry["value"] = each.value;
        entry["onset_us"] = each.onsetMicros;
        entry["width_us"] = each.widthMicros;
        // Both branches are wrapped in Json because the conditional operator needs one common
        // type, which a number and a null do not have.
        entry["gap_us"] = each.gapMicros ? Json(*each.gapMicros) : Json(nullptr);
        entry["onset_uncertainty_us"] = each.onsetUncertaintyMicros;
        entry["width_uncertainty_us"] = each.widthUncertaintyMicros;
        entry["flags"] = triggerFlagNames(each.flags);
        if (record.latencies) {
            const auto latency = latencyOf(record, i);
            entry["latency_us"] = latency ? Json(*latency) : Json(nullptr);
        }
        codes.push_back(std::move(entry));
    }
    Json root;
    root["codes"] = std::move(codes);
    root["transitions"] = detector.transitionCount();
    if (record.verbose) {
        Json listed = Json::array();
        for (const Transition &each : detector.transitions())
            listed.push_back({{"value", each.value},
                              {"at_us", each.atMicros},
                              {"length_us", each.lengthMicros},
                              {"shortest_us", each.shortestMicros},
                              {"longest_us", each.longestMicros}});
        root["transition_list"] = std::move(listed);
    }
    Json values = Json::array();
    for (const auto &[value, entry] : perValue(detector.codes())) {
        Json row;
        row["value"] = value;
        row["count"] = entry.count;
        // Without a code whose both edges were seen, the three widths are null while count still
        // tells how many codes there were.
        const bool known = !entry.widths.empty();
        row["min_width_us"] = known ? Json(entry.widths.front()) : Json(nullptr);
        row["median_width_us"] = known ? Json(entry.widths[entry.widths.size() / 2]) : Json(nullptr);
        row["max_width_us"] = known ? Json(entry.widths.back()) : Json(nullptr);
        values.push_back(std::move(row));
    }
    root["per_value"] = std::move(values);
    Json summary;
    summary["samples"] = detector.samples();
    summary["samples_per_second"] = std::llround(samplesPerSecond(record));
    summary["longest_gap_us"] = detector.longestSampleGap();
    summary["duration_us"] = record.elapsedMicros;
    summary["codes"] = detector.codes().size();
    summary["resolution_us"] = record.resolutionMicros;
    // This writes into both objects, so it must come before summary is moved into root below.
    if (record.unseen)
        addUnseenJson(root, summary, *record.unseen, detector.firstMicros());
    summary["complete"] = record.complete();
    root["summary"] = std::move(summary);
    // The match key has three states: an object when a match was made, null when one was asked for
    // but stopped, and no key when there was none to make.
    if (record.match) {
        const MatchResult &match = *record.match;
        Json result;
        Json missing = Json::array(), extra = Json::array(), wrong = Json::array();
        for (const auto &each : match.missing)
            missing.push_back({{"place", each.place}, {"value", each.value}, {"time_us", each.timeMicros}});
        for (const auto &each : match.extra)
            extra.push_back({{"place", each.place}, {"value", each.value}, {"onset_us", each.onsetMicros}});
        for (const auto &each : match.wrong)
            wrong.push_back({{"place", each.place},
                             {"expected", each.expected},
                             {"received", each.received},
                             {"time_us", each.timeMicros},
                             {"onset_us", each.onsetMicros}});
        result["matched"] = match.matched;
        result["missing"] = std::move(missing);
        result["extra"] = std::move(extra);
        result["wrong"] = std::move(wrong);
        result["offset_us"] = match.offsetMicros ? Json(*match.offsetMicros) : Json(nullptr);
        result["jitter_us"] = {{"p50", match.jitterP50}, {"p99", match.jitterP99}, {"max", match.jitterMax}};
        result["drift_ppm"] = match.driftPpm ? Json(*match.driftPpm) : Json(nullptr);
        root["match"] = std::move(result);
    } else if (record.matchStopped) {
        root["match"] = nullptr;
    }
    return root;
}

// The code's eight bits as watch's wires d0 to d7 ('!' to '('), which
// every reader of Value Change Dumps takes: the bits that differ from
// `before`, or all of them.
std::string bits(std::uint8_t value, std::optional<std::uint8_t> before)
{
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        const bool one = (value >> bit) & 1;
        if (before && (((*before >> bit) & 1) == one))
            continue;
        text += one ? '1' : '0';
        text += static_cast<char>('!' + bit);
        text += '\n';
    }
    return text;
}

// Merges two series, the codes' values and the unread spans, into one dump whose times must not
// run backwards. The changes of value are gathered and sorted first, and unseenUntil then slips
// the unread changes in between them.
std::string vcd(const TriggerRecord &record)
{
    std::string title = record.title.empty() ? "port" : record.title;
    // White space would end the scope's name in the dump, so whatever is not a letter or digit
    // becomes an underscore. The cast matters because isalnum is undefined for a negative char.
    for (char &c : title) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    std::vector<std::pair<std::int64_t, std::uint8_t>> changes;
    // Where the port went unread, on a wire of its own.
    std::vector<std::pair<std::int64_t, char>> unseen;
    if (record.unseen) {
        // Each span becomes a rise and a fall: with firstMicros at 500, a span from 700 to 900
        // gives 1 at 200 and 0 at 400.
        for (const acquisition::Span &span : record.unseen->listed) {
            unseen.emplace_back(span.from - record.detector->firstMicros(), '1');
            unseen.emplace_back(span.to - record.detector->firstMicros(), '0');
        }
    }
    for (const TriggerCode &each : record.detector->codes()) {
        changes.emplace_back(each.onsetMicros, each.value);
        // A held code has no end to draw, so its value stays on the wires to the end of the dump.
        if (!(each.flags & kFlagHeld))
            changes.emplace_back(each.onsetMicros + each.widthMicros, 0);
    }
    // A code that ends as the next begins (no 0 between) gives way to it.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string out = "$version pinlamp-cli $end\n$timescale 1 us $end\n$scope module " + title +
                      " $end\n";
    // These characters must be the ones that bits writes. The unread wire below takes the next
    // character after the eight, so it cannot clash with a data wire.
    for (int bit = 0; bit < 8; ++bit)
        out += "$var wire 1 " + std::string(1, static_cast<char>('!' + bit)) + " d" +
               std::to_string(bit) + " $end\n";
    out += "$var wire 1 ) unseen $end\n";
    // The start levels put all nine wires at 0 at time 0. level, last and the first call of stamp
    // build on that.
    out += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n" + bits(0, std::nullopt) +
           "0)\n$end\n";
    // Changes at one time collapse into the last of them.
    std::uint8_t level = 0;
    std::int64_t last = 0;
    std::size_t nextUnseen = 0;
    // Writes a time only when it differs from the last one, so changes of a code and of the unread
    // wire at one moment share a stamp.
    const auto stamp = [&](std::int64_t at) {
        if (at != last)
            out += "#" + std::to_string(at) + "\n";
        last = at;
    };
    // Writes the unread changes due up to and including the given time, and keeps its place in
    // nextUnseen between calls. max lifts a time that lies before the last stamp: a span that
    // began before the first sample would be negative, and is written at 0 at the start.
    const auto unseenUntil = [&](std::int64_t at) {
        for (; nextUnseen < unseen.size() && unseen[nextUnseen].first <= at; ++nextUnseen) {
            stamp(std::max(last, unseen[nextUnseen].first));
            out += std::string(1, unseen[nextUnseen].second) + ")\n";
        }
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // With code 5 at 100 for 50 us and code 7 at 150, the list holds 150 twice, first with 0
        // and then with 7. The 0 is passed over, and the dump goes straight from 5 to 7.
        if (i + 1 < changes.size() && changes[i + 1].first == changes[i].first)
            continue;
        const std::uint8_t value = changes[i].second;
        // Two equal codes that touch leave no change to write. Unread changes due by then are not
        // lost, as the next call of unseenUntil catches up on them.
        if (value == level)
            continue;
        unseenUntil(changes[i].first);
        stamp(changes[i].first);
        out += bits(value, level);
        level = value;
    }
    // Spans after the last change of value are still waiting here, and the largest possible time
    // lets the rest of them through.
    unseenUntil(INT64_MAX);
    // A closing stamp makes the dump as long as the recording, unless a change was already written
    // at or after that time.
    if (record.elapsedMicros > last)
        out += "#" + std::to_string(record.elapsedMicros) + "\n";
    return out;
}

} // namespace

// The words must match exactly, lower case included. checkedOptions turns the empty result into a
// usage error.
std::optional<TriggerFormat> parseTriggerFormat(const std::string &text)
{
    if (text == "text")
        return TriggerFormat::Text;
    if (text == "csv")
        return TriggerFormat::Csv;
    if (text == "json")
        return TriggerFormat::JsonObject;
    if (text == "vcd")
        return TriggerFormat::Vcd;
    return std::nullopt;
}

// record.detector must not be null, since the writers follow it unchecked; match, latencies and
// unseen may be. Without a default label a compiler can warn of a format that has no case, and the
// last return covers a value outside the enum.
std::string triggerReport(const TriggerRecord &record, TriggerFormat format)
{
    switch (format) {
    case TriggerFormat::Text: return text(record);
    case TriggerFormat::Csv: return csv(record);
    case TriggerFormat::JsonObject: return jsonText(json(record));
    case TriggerFormat::Vcd: return vcd(record);
    }
    return {};
}

// complete() is true when unseen is null, so a caller that asks it first comes here with a
// summary; the 0 covers a call made without asking.
std::string incompleteText(const TriggerRecord &record)
{
    return "incomplete: the port went unread for up to " +
           std::to_string(record.unseen ? record.unseen->longestMicros : 0) +
           " us, longer than --min-width (" + std::to_string(record.minWidthMicros) +
           " us), and a code that short may have come and gone unseen (--realtime or a quieter "
           "machine would help)";
}

// Three places keep the milliseconds, so 1500000 us reads 1.500 s, while the rate is rounded to
// whole samples.
std::string triggerSummary(const TriggerRecord &record)
{
    const CodeDetector &detector = *record.detector;
    const double seconds = static_cast<double>(record.elapsedMicros) / 1e6;
    return counted(detector.samples(), "sample") + " in " + decimal(seconds, 3) + " s (" +
           decimal(samplesPerSecond(record), 0) + " samples per second, the longest gap " +
           std::to_string(detector.longestSampleGap()) + " us), " +
           counted(detector.codes().size(), "code") + ", " +
           counted(detector.transitionCount(), "transition") +
           (record.unseen ? "; " + unseenText(*record.unseen,
                                              static_cast<std::uint64_t>(record.elapsedMicros),
                                              record.resolutionMicros)
                          : std::string());
}

std::vector<std::optional<std::int64_t>> latencies(const MatchResult &match,
                                                   const std::vector<ExpectedCode> &sent,
                                                   const std::vector<TriggerCode> &received)
{
    // Starts with an empty entry for each received code, so a code that no pair names stays empty.
    // The entries line up by index with the detector's codes, which latencyOf relies on.
    std::vector<std::optional<std::int64_t>> result(received.size());
    // Both times must count from the same zero, which runTriggers sees to before the match: sent
    // at 1000 and seen at 1180 gives 180.
    for (const auto &[expected, got] : match.pairs)
        result[got] = received[got].onsetMicros - sent[expected].micros;
    return result;
}

} // namespace pinlamp::cli
