/*
 * Chooses between the real PC's system and a simulated one, and implements the latter on top of
 * DriverSystem. openSystem builds a virtual PC together with the system that owns it and sets it
 * up before handing it out, while borrowVirtualPc wraps a PC that the caller keeps. The remaining
 * functions judge a port by its register values and pass on the virtual PC's help texts under this
 * module's own types.
 */
#include "system/system.h"

#include "homes/virtual/scenario.h"
#include "homes/virtual/virtual_pc.h"
#include "lptio/connection_port.h"
#include "system/driver_system.h"
#include "system/home_system.h"

namespace pinlamp::sys {

namespace {

// The virtual PC: a PC with the port driver and three adapters.
class VirtualSystem : public DriverSystem {
public:
    VirtualSystem(Platform &platform, virtualpc::VirtualPc &pc)
        : DriverSystem(platform), m_platform(platform), m_pc(pc)
    {
    }

    Shell &shell() override { return m_pc; }

    std::string refuseWindowPorts(const ports::PortId &lpt1, const ports::PortId &lpt2) override
    {
        const ports::PortId *given[] = {&lpt1, &lpt2};
        const ports::PortId own[] = {ports::PortId::lpt(1), ports::PortId::lpt(2)};
        for (std::size_t i = 0; i < 2; ++i) {
            const ports::PortId &id = *given[i];
            // `--lpt1 0xD010` is refused, and so is LPT2's port given for LPT1, since each entry
            // must keep its own.
            if (id != own[i])
                return "--lpt" + std::to_string(i + 1) + " " + id.text() +
                       ": the virtual PC has its three adapters at " + ports::standardBases() +
                       " only, each reached under its own name";
        }
        return {};
    }

    std::unique_ptr<LptConnection> windowConnection(const ports::PortId &, const ports::PortId &,
                                                    Diagnostics) override
    {
        // The two ports are ignored, because refuseWindowPorts objects to all but the menu's own.
        // Ask it first, or another choice is dropped silently.
        return std::make_unique<TLptPortConnection>(m_platform);
    }

protected:
    // Ports are timed by the simulated PC's clock, not the steady clock that DriverSystem would
    // use.
    ports::Clock &portClock() override { return m_pc.time(); }
    ports::Opened openOtherPort(const ports::PortId &id) override
    {
        return {nullptr, win32Failure(win32::ERROR_DEV_NOT_EXIST,
                                      "no port at " + id.describe() +
                                          ": the virtual PC has its adapters at " +
                                          ports::standardBases() + " only")};
    }

private:
    // Kept here again because the base class holds its reference privately.
    Platform &m_platform;
    virtualpc::VirtualPc &m_pc;
};

// Made before the system over it and gone after it, which closes its
// connection to the PC's driver.
struct VirtualPcHolder {
    virtualpc::VirtualPc m_owned;
};

// The virtual PC that `--virtual` runs on, owned by its system.
class OwningVirtualSystem final : private VirtualPcHolder, public VirtualSystem {
public:
    // The same PC serves as the platform and as the PC. The holder must stay the first base: bases
    // are built in the order declared, whatever this list says.
    OwningVirtualSystem() : VirtualSystem(m_owned, m_owned) {}
    virtualpc::VirtualPc &pc() { return m_owned; }
};

} // namespace

std::unique_ptr<System> borrowVirtualPc(Platform &platform, virtualpc::VirtualPc &pc)
{
    // Neither object is owned by the result; both must outlive it.
    return std::make_unique<VirtualSystem>(platform, pc);
}

std::string System::refuseWindowPorts(const ports::PortId &, const ports::PortId &) { return {}; }

bool adapterAnswers(ports::Port &port)
{
    ports::RegisterValues values;
    // A port that cannot be read counts as one without an adapter.
    if (!ports::readAll(port, values))
        return false;
    // All three must read 0xFF to count as empty: data 0xFF, control 0xFF and status 0x7F is an
    // adapter that answers.
    return !(values.data == 0xFF && values.status == 0xFF && values.control == 0xFF);
}

std::string scenarioHelp() { return virtualpc::scenarioHelp(); }

namespace {

std::vector<HelpRow> copied(const std::vector<virtualpc::HelpRow> &rows)
{
    std::vector<HelpRow> copy;
    // The rows are copied into strings of their own, so callers need not know the virtual PC's row
    // type.
    for (const virtualpc::HelpRow &row : rows)
        copy.push_back({std::string(row.name), std::string(row.text)});
    return copy;
}

} // namespace

std::vector<HelpRow> scenarioRows() { return copied(virtualpc::scenarioRows()); }
std::vector<HelpRow> faultRows() { return copied(virtualpc::faultRows()); }
std::string faultsHeading() { return virtualpc::kFaultsHeading; }

std::unique_ptr<System> openSystem(const Options &options, std::string &error,
                                   DocumentOpener opener)
{
    // A scenario is ignored unless the virtual PC was asked for.
    if (!options.useVirtual)
        return openHomeSystem(error, std::move(opener));
    auto system = std::make_unique<OwningVirtualSystem>();
    virtualpc::VirtualPc &pc = system->pc();
    pc.setProgramPath(runningProgramPath());
    // On a scenario that is refused, the half-configured PC goes away with `system`, and
    // configureScenario has the error text to fill.
    if (!virtualpc::configureScenario(pc, options.scenario, error))
        return nullptr;
    pc.setOpener(std::move(opener));
    // The program may run for days: keep no record of its calls.
    pc.setRecording(false);
    return system;
}

} // namespace pinlamp::sys
