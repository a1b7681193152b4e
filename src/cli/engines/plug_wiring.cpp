/*
 * Converts loopback plug wiring between text and pin pairs, checking it against the pin table.
 * parsePlugWiring takes the text wire by wire and gives up at the first bad one, so a caller gets
 * a whole wiring or none. describeWiring writes a wiring in the form the parser reads, and
 * unreachedPins tells which signal pins a test with that plug cannot reach.
 */
#include "cli/engines/plug_wiring.h"

#include "pinout/pinout.h"
#include "ports/number_text.h"

#include <algorithm>
#include <set>

namespace pinlamp::cli {

namespace {

// Keeps numbers within the connector's 1 to 25 before drivable and readable look them up. Ground
// pins pass here and are turned down by their direction.
std::optional<int> pinNumber(std::string_view text)
{
    const auto value = ports::parseWhole<int>(text);
    if (!value || *value < 1 || *value > 25)
        return std::nullopt;
    return value;
}

bool drivable(int number)
{
    const auto direction = pinout::pin(number).direction;
    return direction == pinout::Direction::Output || direction == pinout::Direction::Bidirectional;
}

std::string quoted(std::string_view text)
{
    std::string result(1, '\'');
    result.append(text);
    result += '\'';
    return result;
}

// Bidirectional lines do not count, so no pin can serve as both ends of a wire.
bool readable(int number) { return pinout::pin(number).direction == pinout::Direction::Input; }

} // namespace

PlugWiring standardPlug()
{
    PlugWiring wiring;
    for (const auto &[output, input] : pinout::kLoopback)
        wiring.push_back({output, input});
    return wiring;
}

std::optional<PlugWiring> parsePlugWiring(std::string_view text, std::string &error)
{
    PlugWiring wiring;
    std::set<int> used;
    // Sets the message and gives the empty result in one step; on success the caller's error is
    // left untouched.
    const auto fail = [&](std::string message) -> std::optional<PlugWiring> {
        error = "bad --plug " + quoted(text) + ": " + std::move(message) +
                " (expected OUT-IN pairs such as 1-13,2-15,16-10,17-11,14-12)";
        return std::nullopt;
    };
    if (text.empty())
        return fail("no wires");
    std::size_t start = 0;
    // The bound includes the end of the text, so a trailing comma is refused: in "1-13," the next
    // start is 5, equal to the size, and the empty wire found there has no dash.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view wire =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Splits at the first dash; in "1--13" the second part is "-13", which is refused as a pin
        // number.
        const std::size_t dash = wire.find('-');
        if (dash == std::string_view::npos)
            return fail(quoted(wire) + " is not OUT-IN");
        const auto output = pinNumber(wire.substr(0, dash));
        const auto input = pinNumber(wire.substr(dash + 1));
        if (!output || !input)
            return fail(quoted(wire) + " needs two pin numbers from 1 to 25");
        if (!drivable(*output))
            return fail("pin " + std::to_string(*output) + " is not an output");
        if (!readable(*input))
            return fail("pin " + std::to_string(*input) + " is not an input");
        // One set serves both ends. As outputs and inputs never overlap, a repeat comes from an
        // earlier wire: in "2-15,2-13" the second 2 is refused.
        if (!used.insert(*output).second || !used.insert(*input).second)
            return fail("a pin is wired twice");
        wiring.push_back({*output, *input});
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return wiring;
}

std::string describeWiring(const PlugWiring &wiring)
{
    std::string text;
    for (const Loop &loop : wiring) {
        if (!text.empty())
            text += ',';
        text += std::to_string(loop.output) + '-' + std::to_string(loop.input);
    }
    return text;
}

// Keeps the order of the pin table. For a plug with the single wire 2-15 the result is pins 1, 3
// to 14, 16 and 17.
std::vector<int> unreachedPins(const PlugWiring &wiring)
{
    std::vector<int> pins;
    for (const pinout::Pin &line : pinout::kPins) {
        if (line.direction == pinout::Direction::Ground)
            continue;
        const bool wired = std::any_of(wiring.begin(), wiring.end(), [&](const Loop &loop) {
            return loop.output == line.number || loop.input == line.number;
        });
        if (!wired)
            pins.push_back(line.number);
    }
    return pins;
}

} // namespace pinlamp::cli
