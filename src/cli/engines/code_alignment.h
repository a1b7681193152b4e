#pragma once

#include "cli/engines/trigger_match.h"

#include <atomic>
#include <vector>

namespace pinlamp::cli {

// Aligns what was meant to be sent with what arrived: first by value and
// order, at the least count of missing, extra and wrong codes; then, among
// the alignments with that least count, by time, taking the one whose codes
// came nearest the usual delay. Fills `result`'s pairs, matched, missing,
// extra and wrong codes, each in order. False when `stop` was set first.
//
// The memory it takes grows with the lengths of the lists, not with their
// product, and so does the time, times a band of a few hundred codes: the
// band follows runs of codes that the two lists share (found through an
// index of them, so an offset of any length is found), and the time where
// value and order leave a choice.
bool alignCodes(const std::vector<ExpectedCode> &expected, const std::vector<TriggerCode> &received,
                MatchResult &result, const std::atomic<bool> *stop);

} // namespace pinlamp::cli
