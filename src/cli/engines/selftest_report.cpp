/*
 * Turns a selftest result into three forms: a table for the screen, a one-line summary and a JSON
 * object for scripts. The helpers in the unnamed namespace each word one piece, such as a bit set,
 * a check or a pin pair, and the three forms build on them. Latch, direction and untested pins are
 * reported only for a test that ran to the end, while the table and the JSON list the loops
 * whatever the outcome. Nothing is kept between calls and the result is only read.
 */
#include "cli/engines/selftest.h"

#include "cli/formats/lines.h"
#include "cli/formats/text.h"
#include "pinout/pinout.h"
#include "ports/hex_text.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

namespace pinlamp::cli {

namespace {

// Bit 0 is the lowest, so 0x05 becomes "DATA 0, 2". The word DATA is written once, before the
// first set bit, and a mask of 0 gives an empty text.
std::string bitList(std::uint8_t bits)
{
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        if ((bits >> bit) & 1)
            text += (text.empty() ? "DATA " : ", ") + std::to_string(bit);
    }
    return text;
}

std::string latchText(const LatchCheck &latch)
{
    if (latch.ok())
        return "OK";
    return std::to_string(latch.mismatches) + " of 256 values read back wrong (" +
           bitList(latch.badBits) + "; wrote " + hexByte(latch.firstWritten) + ", read " +
           hexByte(latch.firstRead) + ")";
}

std::string directionText(const DirectionCheck &direction)
{
    switch (direction.state) {
    case DirectionState::Ok: return "OK (turned around, pins read " + hexByte(direction.pins) + ")";
    case DirectionState::NotSupported: return "not checked: the port cannot turn its data lines around";
    case DirectionState::KeepsDriving:
        return "not checked: the port accepts the direction bit but keeps driving the lines";
    case DirectionState::LowLines: {
        // The complement is taken as an int, so the cast drops the ones it sets above the low
        // eight bits: pins 0xFB gives 0x04, listed as DATA 2. These are bit numbers from 0, unlike
        // the connector pins that pinNames prints.
        const auto low = static_cast<std::uint8_t>(~direction.pins);
        return "turned around, but " + bitList(low) + " read low with nothing driving them (pins " +
               hexByte(direction.pins) + ")";
    }
    case DirectionState::Erratic:
        return "turned around, but the pins follow the latch in part (read " +
               hexByte(direction.pins) + ")";
    }
    // Each state returns above. With no default label the compiler can warn when a new state is
    // added without its words; directionKey is built the same way and needs the new state too.
    return {};
}

const char *directionKey(DirectionState state)
{
    switch (state) {
    case DirectionState::Ok: return "ok";
    case DirectionState::NotSupported: return "not-supported";
    case DirectionState::KeepsDriving: return "keeps-driving";
    case DirectionState::LowLines: return "low-lines";
    case DirectionState::Erratic: return "erratic";
    }
    return "";
}

std::string pins(const Loop &loop)
{
    return std::to_string(loop.output) + "-" + std::to_string(loop.input);
}

std::string names(const Loop &loop)
{
    return std::string(pinout::pin(loop.output).signal) + " -> " + pinout::pin(loop.input).signal;
}

std::string numberList(const std::vector<int> &numbers)
{
    std::string text;
    for (const int number : numbers)
        text += (text.empty() ? "" : ", ") + std::to_string(number);
    return text;
}

std::string pinNames(const std::vector<int> &numbers)
{
    std::string text;
    for (const int number : numbers) {
        text += (text.empty() ? "pin " : ", pin ") + std::to_string(number) + " (" +
                pinout::pin(number).signal + ")";
    }
    return text;
}

// Said beside the verdict, so that a PASS is not read as covering them.
std::string untestedText(const SelftestResult &result)
{
    return result.untested.empty() ? "" : "; untested pins: " + numberList(result.untested);
}

const char *resultKey(const SelftestResult &result)
{
    switch (result.outcome) {
    case SelftestOutcome::PortLost: return "port-lost";
    case SelftestOutcome::Interrupted: return "interrupted";
    // Done says only that the test ran to the end, so whether it passed is still to be asked of
    // the result.
    case SelftestOutcome::Done: break;
    }
    return result.passed() ? "pass" : "fail";
}

} // namespace

std::string selftestTable(const SelftestResult &result)
{
    // The widths 6, 7 and 20 are repeated in every row below and must change together, or the
    // columns no longer line up.
    std::string table =
        column("Loop", 6, 2) + column("Pins", 7, 2) + column("Names", 20, 2) + "Verdict\n";
    for (std::size_t i = 0; i < result.loops.size(); ++i) {
        const LoopVerdict &loop = result.loops[i];
        table += column(std::to_string(i + 1), 6, 2) + column(pins(loop.loop), 7, 2) +
                 column(names(loop.loop), 20, 2) + verdictText(loop) + '\n';
    }
    // A latch check that was never made still has 0 mismatches, which latchText would print as OK.
    // Stopping here keeps an unfinished test from showing checks it did not make.
    if (result.outcome != SelftestOutcome::Done)
        return table;
    table += column("", 6, 2) + column("2-9", 7, 2) + column("data latch", 20, 2) +
             latchText(result.latch) + '\n';
    table += column("", 6, 2) + column("2-9", 7, 2) + column("data direction", 20, 2) +
             directionText(result.direction) + '\n';
    const std::vector<int> low = result.direction.possiblyStuckLow();
    if (!low.empty())
        table += "possibly stuck low: " + pinNames(low) + '\n';
    return table;
}

std::string selftestSummary(const SelftestResult &result, const std::string &port)
{
    const std::string head = "selftest on " + port + ": ";
    std::string tail = result.restored ? "" : "; the port could not be put back as it was";
    // An unfinished test is answered before any failure is gathered, so its summary names no loop
    // and no check, only why it ended and whether the port was put back.
    if (result.outcome == SelftestOutcome::PortLost)
        return head + "FAIL: the port stopped answering" + tail;
    if (result.outcome == SelftestOutcome::Interrupted)
        return head + "interrupted" + (result.restored ? ", port restored" : tail);
    std::vector<std::string> failures;
    int open = 0;
    for (const LoopVerdict &loop : result.loops) {
        if (loop.state != LoopState::Ok)
            failures.push_back("loop " + pins(loop.loop) + " " + verdictText(loop));
        open += loop.state == LoopState::Open;
    }
    if (!result.latch.ok())
        failures.push_back("data latch " + latchText(result.latch));
    if (result.direction.failed())
        failures.push_back("data direction " + directionText(result.direction));
    // The verdict comes from the failure list and the restored flag, while the JSON asks passed(),
    // so a new kind of failure must reach both. A direction that could not be checked is no
    // failure: the line still says PASS, with "direction not checked".
    if (failures.empty() && result.restored)
        return head + "PASS (" + counted(result.loops.size(), "loop") +
               ", data latch, direction " +
               (result.direction.state == DirectionState::Ok ? "OK" : "not checked") + ")" +
               untestedText(result);
    std::string text = head + "FAIL: ";
    // When every loop is open, a missing plug is likelier than that many broken lines. Five open
    // out of five gives the hint, four out of five does not. Asking for more than one keeps it
    // from a plug with a single loop, and from an empty list, where 0 equals 0.
    if (open == static_cast<int>(result.loops.size()) && open > 1)
        text += "no input follows its output: is the plug in? ";
    for (std::size_t i = 0; i < failures.size(); ++i)
        text += (i ? "; " : "") + failures[i];
    return text + tail + untestedText(result);
}

std::string selftestJson(const SelftestResult &result, const std::string &port,
                         const PlugWiring &plug)
{
    Json loops = Json::array();
    for (const LoopVerdict &loop : result.loops) {
        loops.push_back({{"output", loop.loop.output},
                         {"input", loop.loop.input},
                         {"names",
                          {pinout::pin(loop.loop.output).signal, pinout::pin(loop.loop.input).signal}},
                         {"verdict", verdictKey(loop.state)},
                         {"text", verdictText(loop)},
                         {"others", loop.others}});
    }
    // The checks after the loops keep their places when they were not
    // made, so that a script finds the same members in every result.
    const bool done = result.outcome == SelftestOutcome::Done;
    // A default Json is null, so a script can tell a check that was not made from one that counted
    // 0 mismatches.
    const Json latch = {{"verdict", done ? (result.latch.ok() ? "ok" : "fail") : "not-run"},
                        {"mismatches", done ? Json(result.latch.mismatches) : Json()},
                        {"bad_bits", done ? Json(result.latch.badBits) : Json()}};
    // Null here means the pins were not read, as when the port keeps driving its lines; an empty
    // array means they were read and none was found stuck low.
    const bool readPins = done && result.direction.readThePins();
    const Json direction = {
        {"verdict", done ? directionKey(result.direction.state) : "not-run"},
        {"pins", done ? Json(result.direction.pins) : Json()},
        {"possibly_stuck_low", readPins ? Json(result.direction.possiblyStuckLow()) : Json()}};
    return jsonText({{"port", port},
                     {"plug", describeWiring(plug)},
                     {"result", resultKey(result)},
                     {"restored", result.restored},
                     {"loops", loops},
                     {"data_latch", latch},
                     {"direction", direction},
                     {"untested_pins", done ? Json(result.untested) : Json()}});
}

} // namespace pinlamp::cli
