/*
 * Refuses real-time mode: entering yields a mode object that holds only a false result and its
 * reason, and throttling is default-constructed.
 */
#include "acquisition/realtime.h"

namespace pinlamp::acquisition {

namespace {

class NoRealtime final : public RealtimeMode {
public:
    NoRealtime() : RealtimeMode({false, "this system has no real-time mode", {}}) {}
};

} // namespace

std::unique_ptr<RealtimeMode> enterRealtime() { return std::make_unique<NoRealtime>(); }

Throttling realtimeThrottling() { return {}; }

} // namespace pinlamp::acquisition
