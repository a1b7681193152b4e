#pragma once

// What `triggers` writes: the codes, the transitions, a summary per value,
// and the match against what was meant to be sent, as text, CSV, JSON or a
// Value Change Dump.
#include "acquisition/acquisition.h"
#include "cli/engines/trigger_codes.h"
#include "cli/engines/trigger_match.h"

#include <optional>
#include <string>
#include <vector>

namespace pinlamp::cli {

enum class TriggerFormat { Text, Csv, JsonObject, Vcd };

std::optional<TriggerFormat> parseTriggerFormat(const std::string &text);

struct TriggerRecord {
    const CodeDetector *detector = nullptr;
    std::int64_t elapsedMicros = 0;
    const MatchResult *match = nullptr;
    // A match was asked for, and a stop came before it was made.
    bool matchStopped = false;
    // With --from: each code's time from the write's return to its arrival,
    // where it was sent.
    const std::vector<std::optional<std::int64_t>> *latencies = nullptr;
    bool verbose = false;
    std::string title; // the VCD's scope
    // The spans the port went unread for longer than the resolution, on
    // the port's clock, and whether a code as short as --min-width could
    // have hidden in one.
    const acquisition::UnseenSummary *unseen = nullptr;
    std::int64_t resolutionMicros = 0;
    std::int64_t minWidthMicros = 0;
    bool complete() const
    {
        return !unseen || unseen->spans == 0 || unseen->longestMicros <= minWidthMicros;
    }
};

// Why a record is not complete, in a line.
std::string incompleteText(const TriggerRecord &record);

std::string triggerReport(const TriggerRecord &record, TriggerFormat format);

// The match as text: what is missing, extra or wrong, and the timing;
// `fromSender` when the other side was this run's own sender.
std::string triggerMatchText(const MatchResult &match, bool fromSender);

// The line for standard error at the end: samples, their rate, the longest
// sampling gap, codes and transitions.
std::string triggerSummary(const TriggerRecord &record);

// For each received code, the time from the return of the write that the
// match pairs it with to its onset; nothing for a code that no write sent.
std::vector<std::optional<std::int64_t>> latencies(const MatchResult &match,
                                                   const std::vector<ExpectedCode> &sent,
                                                   const std::vector<TriggerCode> &received);

} // namespace pinlamp::cli
