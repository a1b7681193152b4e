#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pinlamp::trace {

// Writes the 17 lines from `start` to `end` as the VCD that pinlamp-cli's
// watch writes (a wire per line, named as the tool names it, times in
// microseconds from the start), from their levels at the start (bit i for
// kTraceLines[i]) and the changes after it, with the spans the port went
// unread (from, to) on a wire of their own. The file is replaced only when
// the record is whole. "" or what failed, in the system's words.
std::string writeVcd(const std::string &path, std::uint32_t startLevels,
                     const std::vector<std::pair<std::int64_t, std::uint32_t>> &changes,
                     std::int64_t start, std::int64_t end,
                     const std::vector<std::pair<std::int64_t, std::int64_t>> &unseen = {},
                     const std::string &title = "trace");

} // namespace pinlamp::trace
