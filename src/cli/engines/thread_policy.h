#pragma once

namespace pinlamp::cli {

// Whether the calling thread runs under a real-time scheduling policy: it
// then takes a processor from any ordinary thread the moment it is ready,
// however long it has spun.
bool runsInRealTime();

} // namespace pinlamp::cli
