#include "homes/virtual/scenario.h"

#include "homes/virtual/cable.h"
#include "homes/virtual/codes_device.h"
#include "homes/virtual/driver_setup.h"
#include "homes/virtual/status_counter.h"

#include <charconv>
#include <optional>
#include <vector>

namespace pinlamp::virtualpc {

namespace {

constexpr int kLastSignalPin = 17;
constexpr int kLastPin = 25;

constexpr const char *kValidNames =
    "scenarios: demo, no-driver, win9x, no-plug, counter; faults after a comma: open:PIN, "
    "stuck:PIN=0|1, short:PIN-PIN (PIN 1 to 17; a short may also name ground, 18 to 25); "
    "devices after a comma: codes:FILE, cable";

struct Scenario {
    std::string_view name;
    void (*apply)(VirtualPc &);
};

void unplug(VirtualPc &pc)
{
    for (Adapter &adapter : pc.adapters())
        adapter.setPlug(Plug::None);
}

const Scenario kScenarios[] = {
    {"demo", [](VirtualPc &) {}},
    {"no-driver", [](VirtualPc &pc) { applyDriverSetup(pc, DriverSetup::DriverFileMissing); }},
    {"win9x", [](VirtualPc &pc) { applyDriverSetup(pc, DriverSetup::Win9xNoDriver); }},
    {"no-plug", unplug},
    {"counter",
     [](VirtualPc &pc) {
         unplug(pc);
         pc.attachStatusCounter();
     }},
};

struct Fault {
    enum Kind { Open, Stuck, Short } kind;
    int pin;
    int other = 0;   // the second pin of a short
    bool high = false; // the level of a stuck pin
};

std::optional<int> number(std::string_view text, int last)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > last)
        return std::nullopt;
    return value;
}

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
        if (pin && (level == "0" || level == "1"))
            return Fault{Fault::Stuck, *pin, 0, level == "1"};
    } else if (kind == "short") {
        const auto dash = rest.find('-');
        if (dash == rest.npos)
            return std::nullopt;
        const auto first = number(rest.substr(0, dash), kLastPin);
        const auto second = number(rest.substr(dash + 1), kLastPin);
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

bool attachDevice(VirtualPc &pc, std::string_view item, std::string &error)
{
    if (item == "cable") {
        attachCable(pc);
        return true;
    }
    return attachCodesDevice(pc, std::string(item.substr(6)), error);
}

} // namespace

bool configureScenario(VirtualPc &pc, std::string_view text, std::string &error)
{
    std::vector<std::string_view> items;
    for (std::size_t start = 0;;) {
        const auto comma = text.find(',', start);
        items.push_back(text.substr(start, comma == text.npos ? text.npos : comma - start));
        if (comma == text.npos)
            break;
        start = comma + 1;
    }

    // A list that starts with a fault has the default scenario.
    const bool named = items.front().find(':') == std::string_view::npos;
    const std::string_view name = !named || items.front().empty() ? "demo" : items.front();
    const Scenario *scenario = nullptr;
    for (const Scenario &candidate : kScenarios) {
        if (candidate.name == name)
            scenario = &candidate;
    }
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
    Adapter &tried = trial.adapter(driver::kBase378);
    std::vector<Fault> faults;
    std::vector<std::string_view> devices;
    for (std::size_t i = named ? 1 : 0; i < items.size(); ++i) {
        if (items[i] == "cable" || items[i].substr(0, 6) == "codes:") {
            // Tried too, so that a file that does not read leaves `pc` alone.
            if (!attachDevice(trial, items[i], error))
                return false;
            devices.push_back(items[i]);
            continue;
        }
        const auto fault = parseFault(items[i]);
        if (!fault) {
            error = "bad fault '" + std::string(items[i]) + "'; " + kValidNames;
            return false;
        }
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
    for (const std::string_view device : devices)
        attachDevice(pc, device, error);
    return true;
}

std::vector<std::string_view> scenarioNames()
{
    std::vector<std::string_view> names;
    for (const Scenario &scenario : kScenarios)
        names.push_back(scenario.name);
    return names;
}

const char *scenarioHelp()
{
    return "  demo            NT; the driver starts from its file beside the program;\n"
           "                  loopback plugs on LPT1 and LPT2 (the default)\n"
           "  no-driver       NT with neither the driver nor its file: start-up fails\n"
           "  win9x           the 9x family: the ports through direct port I/O\n"
           "  no-plug         LPT1 and LPT2 with nothing plugged in: inputs float high\n"
           "  counter         no plug; a device drives pins 15, 13, 12, 10 and 11 as a\n"
           "                  5-bit counter, pin 15 the lowest bit, one step a millisecond\n"
           "Faults, added after a comma to any scenario (demo,open:13,short:14-16):\n"
           "  open:PIN        the wire to PIN is cut: an input there floats high\n"
           "  stuck:PIN=0|1   PIN and all wired to it read 0 or 1, whatever drives them\n"
           "  short:PIN-PIN   two pins wired together: both low when either is driven low\n"
           "Devices, added after a comma the same way (no-plug,codes:f.csv):\n"
           "  codes:FILE      drives data pins 2 to 9 from FILE's rows of time_us,code,\n"
           "                  the time counted from the virtual PC's start\n"
           "  cable           wires LPT1's data pins 2 to 9 to LPT2's\n";
}

} // namespace pinlamp::virtualpc
