#include "cli/formats/text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace pinlamp::cli {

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
