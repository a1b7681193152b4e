#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pinlamp::cli {

// One wire of a loopback plug: an output pin and the input pin it reaches.
struct Loop {
    int output = 0;
    int input = 0;
    bool operator==(const Loop &) const = default;
};

using PlugWiring = std::vector<Loop>;

// The plug drawn in the help page and fitted to the virtual PC.
PlugWiring standardPlug();

// "OUT-IN,OUT-IN,..." with pin numbers: each output one of the twelve lines
// the port drives (1-9, 14, 16, 17), each input one of the five it reads
// (10-13, 15), no pin twice. Empty with a one-line message on bad text.
std::optional<PlugWiring> parsePlugWiring(std::string_view text, std::string &error);

std::string describeWiring(const PlugWiring &wiring);

// The signal pins (1 to 17) that no wire of the plug touches, in order.
std::vector<int> unreachedPins(const PlugWiring &wiring);

} // namespace pinlamp::cli
