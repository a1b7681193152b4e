/*
 * Simulates a parallel-port adapter by grouping connector pins into nets and working out each
 * pin's level from whoever pulls its net low. Changes of plug or faults go through rewire(), which
 * rebuilds the nets; register writes and outside drives change only the state that is laid over
 * them. A read gathers the port's and the outside's low pulls as pin masks, and levelAt() tests
 * them against the pin's net.
 */
#include "homes/virtual/adapter.h"

#include "pinout/pinout.h"

#include <numeric>

namespace pinlamp::virtualpc {

namespace {
constexpr std::uint8_t kDirectionBit = 1u << pinout::kDirectionBit;
// Added to a pin number it gives the node on the wire's side: pin 3 has nodes 3 and 29.
constexpr int kWireSide = 26;

bool validPin(int pin) { return pin >= 1 && pin <= 25; }
std::uint32_t bitOf(int pin) { return 1u << pin; }
} // namespace

Adapter::Adapter(std::uint16_t base) : m_base(base) { rewire(); }

bool Adapter::drivesData() const
{
    // Only a bidirectional adapter with control bit 5 set lets go of its data pins.
    return !m_bidirectional || !(m_control & kDirectionBit);
}

void Adapter::setPlug(Plug plug)
{
    m_plug = plug;
    rewire();
}

void Adapter::drivePin(int pin, std::optional<bool> level)
{
    if (!validPin(pin))
        return;
    // Both bits are cleared first, so an empty `level` lets go of the pin and a new level replaces
    // the old. Drives are not part of the nets, so no rewire() is needed.
    m_external.driven &= ~bitOf(pin);
    m_external.high &= ~bitOf(pin);
    if (level) {
        m_external.driven |= bitOf(pin);
        if (*level)
            m_external.high |= bitOf(pin);
    }
}

void Adapter::cutPin(int pin)
{
    if (!validPin(pin))
        return;
    m_cut |= bitOf(pin);
    rewire();
}

void Adapter::stickPin(int pin, bool high)
{
    if (!validPin(pin))
        return;
    (high ? m_stuckHigh : m_stuckLow) |= bitOf(pin);
    rewire();
}

void Adapter::shortPins(int first, int second)
{
    if (!validPin(first) || !validPin(second))
        return;
    // Recorded under `first` only; joining works both ways, so one entry is enough.
    m_shorts[static_cast<std::size_t>(first)] |= bitOf(second);
    rewire();
}

void Adapter::clearFaults()
{
    // The plug, the latches and the outside drives stay as they are.
    m_cut = m_stuckLow = m_stuckHigh = 0;
    m_shorts.fill(0);
    rewire();
}

bool Adapter::heldBothWays(int pin) const
{
    if (!validPin(pin))
        return false;
    const Net &net = m_nets[m_netOf[static_cast<std::size_t>(pin)]];
    return net.forcedLow && net.forcedHigh;
}

// Works out which nodes are joined, once for each change of the wiring, so
// that a register read costs a few mask operations.
void Adapter::rewire()
{
    // A union-find: each node starts as its own root, and joined nodes end up sharing one. All
    // joins must be done before the nets are filled, because a later join could change a root.
    std::array<std::size_t, kNodes> parent{};
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto root = [&parent](int start) {
        auto node = static_cast<std::size_t>(start);
        while (parent[node] != node) {
            parent[node] = parent[parent[node]];
            node = parent[node];
        }
        return node;
    };
    const auto join = [&](int a, int b) { parent[root(a)] = root(b); };

    for (int pin = 1; pin <= 25; ++pin) {
        // A cut pin keeps its two nodes apart, so drives on one side do not reach the other.
        if (!(m_cut & bitOf(pin)))
            join(pin, kWireSide + pin);
        for (int other = 1; other <= 25; ++other) {
            if (m_shorts[static_cast<std::size_t>(pin)] & bitOf(other))
                join(pin, other);
        }
    }
    if (m_plug == Plug::Loopback) {
        // The plug joins the wire sides, so a cut pin also opens its loop.
        for (const auto &[from, to] : pinout::kLoopback)
            join(kWireSide + from, kWireSide + to);
    }

    // Nets are stored at the index of their root node; entries of other nodes stay empty.
    m_nets.fill(Net{});
    for (int pin = 1; pin <= 25; ++pin) {
        Net &adapterSide = m_nets[root(pin)];
        adapterSide.portPins |= bitOf(pin);
        // Ground and stuck levels are put on the adapter's side and spread to whatever is joined
        // to it.
        if (pinout::pin(pin).direction == pinout::Direction::Ground || (m_stuckLow & bitOf(pin)))
            adapterSide.forcedLow = true;
        if (m_stuckHigh & bitOf(pin))
            adapterSide.forcedHigh = true;
        m_nets[root(kWireSide + pin)].outsidePins |= bitOf(pin);
        m_netOf[static_cast<std::size_t>(pin)] = static_cast<std::uint8_t>(root(pin));
    }
}

std::uint32_t Adapter::portDrivesLow() const
{
    if (!m_present)
        return 0;
    // Only low pulls are collected: on a wired-AND net, a pin driven high and one left alone make
    // no difference.
    std::uint32_t low = 0;
    for (const pinout::Pin &line : pinout::kPins) {
        if (line.reg == pinout::Register::Data && drivesData() &&
            !pinout::pinLevel(line, m_data))
            low |= bitOf(line.number);
        if (line.reg == pinout::Register::Control && !pinout::pinLevel(line, m_control))
            low |= bitOf(line.number);
    }
    return low;
}

PinDrives Adapter::outsideDrives() const
{
    PinDrives drives = m_external;
    if (m_device) {
        const PinDrives device = m_device();
        // A pin is driven low when either source pulls it low.
        const std::uint32_t low = (drives.driven & ~drives.high) | (device.driven & ~device.high);
        drives.driven |= device.driven;
        // If m_external drives pin 2 high and the device drives it low, `low` holds 0x4, so the
        // pin stays driven but loses its high bit.
        drives.high = drives.driven & ~low;
    }
    return drives;
}

bool Adapter::levelAt(int pin, std::uint32_t portLow, std::uint32_t outsideLow) const
{
    const Net &net = m_nets[m_netOf[static_cast<std::size_t>(pin)]];
    // Low is tested first, so a net held both ways reads low. The pin is not checked here; callers
    // pass valid ones.
    if (net.forcedLow)
        return false;
    if (net.forcedHigh)
        return true;
    return !(net.portPins & portLow) && !(net.outsidePins & outsideLow);
}

bool Adapter::pinLevel(int pin) const
{
    if (!validPin(pin))
        return false;
    const PinDrives outside = outsideDrives();
    return levelAt(pin, portDrivesLow(), outside.driven & ~outside.high);
}

std::uint8_t Adapter::read(int offset) const
{
    if (!m_present)
        return 0xFF;
    // Takes the drives once and uses them for all bits of the read, so a changing device cannot
    // give bits from different moments.
    const auto levels = [this](auto &&use) {
        const PinDrives outside = outsideDrives();
        const std::uint32_t portLow = portDrivesLow();
        const std::uint32_t outsideLow = outside.driven & ~outside.high;
        return use([&](int pin) { return levelAt(pin, portLow, outsideLow); });
    };
    switch (offset) {
    case 0:
        // While the port drives its data pins the latch is returned, so shorts and stuck pins do
        // not show in this register.
        if (drivesData())
            return m_data;
        return levels([](auto level) {
            std::uint8_t value = 0;
            for (const pinout::Pin &line : pinout::kPins) {
                if (line.reg == pinout::Register::Data)
                    value = pinout::withPinLevel(line, value, level(line.number));
            }
            return value;
        });
    case 1:
        return levels([this](auto level) {
            // Starts from the bits without a line; the loop then fills in only the status lines.
            std::uint8_t value = m_unusedStatus;
            for (const pinout::Pin &line : pinout::kPins) {
                if (line.reg == pinout::Register::Status)
                    value = pinout::withPinLevel(line, value, level(line.number));
            }
            return value;
        });
    case 2:
        // Control reads back the latch, not the levels at the pins.
        return m_control;
    default:
        return 0xFF; // no extended registers
    }
}

void Adapter::write(int offset, std::uint8_t value)
{
    if (!m_present)
        return;
    // Writes to the status register and to higher offsets are dropped.
    if (offset == 0)
        m_data = value;
    else if (offset == 2)
        m_control = value;
}

} // namespace pinlamp::virtualpc
