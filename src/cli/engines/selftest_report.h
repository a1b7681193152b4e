#pragma once

#include "cli/engines/selftest.h"

#include <string>

namespace pinlamp::cli {

// The table: one row per loop (loop, pins, names, verdict), then the data
// latch and the direction, and the data pins that read low turned around.
std::string selftestTable(const SelftestResult &result);

// "selftest on PORT: PASS ..." or "... FAIL: what failed", one line, with
// the pins the plug left untested at its end.
std::string selftestSummary(const SelftestResult &result, const std::string &port);

// The same as one JSON object, for scripts, with its newline.
std::string selftestJson(const SelftestResult &result, const std::string &port,
                         const PlugWiring &plug);

} // namespace pinlamp::cli
