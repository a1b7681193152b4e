#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace pinlamp::cli {

// A JSON value as the tool builds it: members stay in the order they were
// set, which is the order the manual shows.
using Json = nlohmann::ordered_json;

// The one way the tool prints JSON: indented by two spaces, control
// characters escaped, text that is not UTF-8 (a device path can hold any
// bytes) with those bytes replaced; a newline at the end.
std::string jsonText(const Json &value);

} // namespace pinlamp::cli
