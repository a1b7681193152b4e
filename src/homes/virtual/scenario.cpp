/*
 * Turns a comma-separated text into a configured virtual PC and supplies the help for such texts.
 * Every item is parsed and checked before the target is touched: faults are tried on a spare PC,
 * clocks compared with each other, code files read. Only then are old faults and devices cleared,
 * the demo set up, the scenario laid over it, and the faults, clocks and other devices added in
 * that order. One table serves both the lookup of scenarios and their help.
 */
#include "homes/virtual/scenario.h"

#include "homes/virtual/clock_device.h"
#include "homes/virtual/cable.h"
#include "homes/virtual/codes_device.h"
#include "homes/virtual/driver_setup.h"
#include "homes/virtual/status_counter.h"
#include "ports/number_text.h"

#include <optional>
#include <vector>

namespace pinlamp::virtualpc {

namespace {

// The pins above this one are ground: they may be one end of a short, but cannot be cut or stuck.
constexpr int kLastSignalPin = 17;
constexpr int kLastPin = 25;

// Written out by hand beside the table: a scenario added to kScenarios has to be added here too,
// or the error messages leave it out.
constexpr const char *kValidNames =
    "scenarios: demo, no-driver, win9x, no-plug, counter; faults after a comma: open:PIN, "
    "stuck:PIN=0|1, short:PIN-PIN (PIN 1 to 17; a short may also name ground, 18 to 25); "
    "devices after a comma: clock:PIN=HZ[/WIDTH], codes:FILE, cable";

// `apply` runs on top of configureDemo, so an entry changes only what differs from the demo. It
// runs twice for one text, on the spare PC and then on the real one, and so must touch nothing but
// its argument.
struct Scenario {
    std::string_view name;
    std::string_view help;
    void (*apply)(VirtualPc &);
};

void unplug(VirtualPc &pc)
{
    for (Adapter &adapter : pc.adapters())
        adapter.setPlug(Plug::None);
}

const Scenario kScenarios[] = {
    {"demo",
     "NT; the driver starts from its file beside the program;\n"
     "loopback plugs on LPT1 and LPT2 (the default)",
     [](VirtualPc &) {}},
    {"no-driver", "NT with neither the driver nor its file: start-up fails",
     [](VirtualPc &pc) { applyDriverSetup(pc, DriverSetup::DriverFileMissing); }},
    {"win9x", "the 9x family: the ports through direct port I/O",
     [](VirtualPc &pc) { applyDriverSetup(pc, DriverSetup::Win9xNoDriver); }},
    {"no-plug", "LPT1 and LPT2 with nothing plugged in: inputs float high", unplug},
    {"counter",
     "no plug; a device drives pins 15, 13, 12, 10 and 11 as a\n"
     "5-bit counter, pin 15 the lowest bit, one step a millisecond",
     [](VirtualPc &pc) {
         // Without this the demo's loopback plugs would stay on while the device drives the status
         // pins.
         unplug(pc);
         pc.attachStatusCounter();
     }},
};

// `other` stays 0, which is no pin's number, unless the fault is a short; `high` counts only for a
// stuck pin.
struct Fault {
    enum Kind { Open, Stuck, Short } kind;
    int pin;
    int other = 0;   // the second pin of a short
    bool high = false; // the level of a stuck pin
};

// Takes 1 to `last`, both included. With 17 as the last, 0 and 18 give nothing, just as text that
// is no number does.
std::optional<int> number(std::string_view text, int last)
{
    const auto value = ports::parseWhole<int>(text);
    if (!value || *value < 1 || *value > last)
        return std::nullopt;
    return value;
}

// An unknown kind, a pin out of range and a bad level all give nothing, so the caller can only
// quote the whole item in its message.
std::optional<Fault> parseFault(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view kind = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    if (kind == "open") {
        if (const auto pin = number(rest, kLastSignalPin))
            return Fault{Fault::Open, *pin};
    } else if (kind == "stuck") {
        const auto equals = rest.find('=');
        const std::string_view level = equals == rest.npos ? "" : rest.substr(equals + 1);
        const auto pin = number(rest.substr(0, equals), kLastSignalPin);
        // Only the texts 0 and 1 are levels: stuck:13=1 holds pin 13 high, stuck:13=01 is refused.
        if (pin && (level == "0" || level == "1"))
            return Fault{Fault::Stuck, *pin, 0, level == "1"};
    } else if (kind == "short") {
        const auto dash = rest.find('-');
        if (dash == rest.npos)
            return std::nullopt;
        const auto first = number(rest.substr(0, dash), kLastPin);
        const auto second = number(rest.substr(dash + 1), kLastPin);
        // One end at least has to be a signal pin: short:13-25 ties pin 13 to ground, while
        // short:18-25 would only join two grounds. A pin shorted to itself is refused as well.
        if (first && second && *first != *second &&
            (*first <= kLastSignalPin || *second <= kLastSignalPin))
            return Fault{Fault::Short, *first, *second};
    }
    return std::nullopt;
}

void apply(Adapter &adapter, const Fault &fault)
{
    switch (fault.kind) {
    case Fault::Open: adapter.cutPin(fault.pin); break;
    case Fault::Stuck: adapter.stickPin(fault.pin, fault.high); break;
    case Fault::Short: adapter.shortPins(fault.pin, fault.other); break;
    }
}

// A device after a comma that is no clock: the cable, or the codes read
// from their file (once: a FIFO or a pipe gives its rows only once).
struct Device {
    // When this is set `codes` is null and is not looked at; otherwise `codes` holds a list, since
    // a file that fails to load ends the parsing.
    bool cable = false;
    CodeChanges codes;
};

} // namespace

bool configureScenario(VirtualPc &pc, std::string_view text, std::string &error)
{
    std::vector<std::string_view> items;
    for (std::size_t start = 0;;) {
        const auto comma = text.find(',', start);
        // An empty text still gives one empty item, so items.front() below has something to refer
        // to. A comma at the end adds an empty item, which is then refused as a bad fault.
        items.push_back(text.substr(start, comma == text.npos ? text.npos : comma - start));
        if (comma == text.npos)
            break;
        start = comma + 1;
    }

    // A list that starts with a fault has the default scenario.
    const bool named = items.front().find(':') == std::string_view::npos;
    // "open:13" has a colon, so the name becomes demo and item 0 is parsed as a fault below. A
    // bare "cable" has none and would be taken for a name, so it has to follow a scenario.
    const std::string_view name = !named || items.front().empty() ? "demo" : items.front();
    const Scenario *scenario = nullptr;
    for (const Scenario &candidate : kScenarios) {
        if (candidate.name == name)
            scenario = &candidate;
    }
    // An empty text on its own means the demo, but in ",open:13" the empty item stands before a
    // comma where a name is due, and is refused.
    if (!scenario || (items.front().empty() && items.size() > 1)) {
        error = "unknown scenario '" + std::string(items.front()) + "'; " + kValidNames;
        return false;
    }

    // Each fault is tried on a spare PC set up the same way: one that would
    // hold a pin both low and high (stuck:13=0 after stuck:13=1) cannot be,
    // whatever order the faults were applied in.
    VirtualPc trial;
    VirtualPc::configureDemo(trial);
    scenario->apply(trial);
    // LPT1 stands for the others: the faults later go onto every adapter alike, and the demo and
    // the scenarios treat LPT2 the same way.
    Adapter &tried = trial.adapter(driver::kBase378);
    std::vector<Fault> faults;
    std::vector<ClockDevice> clocks;
    std::vector<std::string_view> clockItems;
    std::vector<Device> devices;
    // A name has used up item 0; without one, item 0 is itself the first fault or device.
    for (std::size_t i = named ? 1 : 0; i < items.size(); ++i) {
        if (items[i].starts_with("clock:")) {
            std::string why;
            const auto clock = parseClockDevice(items[i].substr(6), why);
            if (!clock) {
                error = "bad device '" + std::string(items[i]) + "': " + why +
                        " (clock:PIN=HZ[/WIDTH], for example clock:10=1000/5us)";
                return false;
            }
            // Two sources on one pin would fight; the last would silently win.
            for (std::size_t c = 0; c < clocks.size(); ++c) {
                if (clocks[c].pin != clock->pin)
                    continue;
                error = "bad device '" + std::string(items[i]) + "': pin " +
                        std::to_string(clock->pin) + " has a clock already, '" +
                        std::string(clockItems[c]) + "' (clock:PIN=HZ[/WIDTH], one a pin)";
                return false;
            }
            clocks.push_back(*clock);
            // Kept at the same index as its clock, so that a later clash can quote the earlier
            // text.
            clockItems.push_back(items[i]);
            continue;
        }
        if (items[i] == "cable") {
            devices.push_back({true, nullptr});
            continue;
        }
        if (items[i].starts_with("codes:")) {
            // Read before `pc` is touched, so that a file that does not
            // read leaves it alone.
            CodeChanges codes = loadCodeChanges(std::string(items[i].substr(6)), error);
            if (!codes)
                return false;
            devices.push_back({false, std::move(codes)});
            continue;
        }
        const auto fault = parseFault(items[i]);
        if (!fault) {
            error = "bad fault '" + std::string(items[i]) + "'; " + kValidNames;
            return false;
        }
        // The spare PC keeps each accepted fault, so the next one is judged against all before it.
        // Clocks, codes and cables are not put on it and do not count as holding a pin.
        apply(tried, *fault);
        // Only the net of the fault's own pins can have become one.
        for (const int pin : {fault->pin, fault->other}) {
            if (!tried.heldBothWays(pin))
                continue;
            error = "fault '" + std::string(items[i]) + "' contradicts " +
                    (faults.empty() ? "the wiring" : "the faults before it") + ": pin " +
                    std::to_string(pin) + " would be held both low and high";
            return false;
        }
        faults.push_back(*fault);
    }

    // configureDemo sets the driver's state, the slots and the plugs, but does not itself clear
    // faults or devices. Without this loop a second call would add its devices beside those of the
    // first.
    for (Adapter &adapter : pc.adapters()) {
        adapter.clearFaults();
        adapter.setOutsideDevice({});
    }
    VirtualPc::configureDemo(pc);
    scenario->apply(pc);
    for (Adapter &adapter : pc.adapters()) {
        for (const Fault &fault : faults)
            apply(adapter, fault);
    }
    // After the scenario, because attachStatusCounter replaces the outside device and would drop a
    // clock put on earlier. In this order "counter,clock:10=1000" gives pin 10 to the clock and
    // leaves the counter its other four.
    for (const ClockDevice &clock : clocks)
        attachClockDevice(pc, clock);
    for (const Device &device : devices) {
        if (device.cable)
            attachCable(pc);
        else
            attachCodesDevice(pc, device.codes);
    }
    return true;
}

// The views point at the table's string literals, so they stay valid after the call.
std::vector<std::string_view> scenarioNames()
{
    std::vector<std::string_view> names;
    for (const Scenario &scenario : kScenarios)
        names.push_back(scenario.name);
    return names;
}

std::vector<HelpRow> scenarioRows()
{
    std::vector<HelpRow> rows;
    for (const Scenario &scenario : kScenarios)
        rows.push_back({scenario.name, scenario.help});
    return rows;
}

// Kept by hand apart from the parsing: a new kind of fault or device needs a row here, a mention
// in kValidNames and a branch that reads it.
std::vector<HelpRow> faultRows()
{
    return {{"open:PIN", "the wire to PIN is cut: an input there floats high"},
            {"stuck:PIN=0|1", "PIN and all wired to it read 0 or 1, whatever drives them"},
            {"short:PIN-PIN", "two pins wired together: both low when either is driven low"},
            {"clock:PIN=HZ[/WIDTH]", "a square wave of HZ on status pin PIN (10, 11, 12, 13 or\n"
                                     "15), or high pulses WIDTH wide (5us, 200ns)"},
            {"codes:FILE", "drives data pins 2 to 9 from FILE's rows of time_us,code,\n"
                           "the time counted from the virtual PC's start"},
            {"cable", "wires LPT1's data pins 2 to 9 to LPT2's"}};
}

// Sets the rows in two columns, the second from character 18 on. The name "clock:PIN=HZ[/WIDTH]"
// takes 22 characters with its indent and gets its own line; "short:PIN-PIN" takes 15 and shares
// one with its text.
std::string scenarioHelp()
{
    const auto rows = [](const std::vector<HelpRow> &named) {
        std::string text;
        for (const HelpRow &row : named) {
            std::string head = "  " + std::string(row.name);
            // A name too long for its column stands on a line of its own.
            if (head.size() >= 18) {
                text += head + "\n";
                head.clear();
            }
            std::string_view words = row.text;
            for (;;) {
                const std::size_t end = words.find('\n');
                // Pads the name out to the column on the first pass. After that `head` is empty,
                // and the same call makes the 18 blanks that keep the following lines under the
                // first.
                head.resize(18, ' ');
                text += head.append(words.substr(0, end)) + "\n";
                head.clear();
                if (end == std::string_view::npos)
                    break;
                words.remove_prefix(end + 1);
            }
        }
        return text;
    };
    return rows(scenarioRows()) + kFaultsHeading + "\n" + rows(faultRows());
}

} // namespace pinlamp::virtualpc
