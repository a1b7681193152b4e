#pragma once

#include "cli/selftest.h"

#include <ostream>
#include <string>

namespace pinlamp::cli {

// The table: one row per loop (loop, pins, names, verdict), then the data
// latch and the direction.
void printSelftestTable(const SelftestResult &result, std::ostream &out);

// "selftest on PORT: PASS ..." or "... FAIL: what failed", one line.
std::string selftestSummary(const SelftestResult &result, const std::string &port);

// The same as one JSON object, for scripts.
std::string selftestJson(const SelftestResult &result, const std::string &port,
                         const PlugWiring &plug);

} // namespace pinlamp::cli
