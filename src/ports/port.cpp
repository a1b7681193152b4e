/*
 * Holds what ports share: the label, the last failure, and defaults for batches and interrupts
 * that a port may override.
 */
#include "ports/port.h"

#include <utility>

namespace pinlamp::ports {

std::string Failure::codeText() const
{
    std::string text = std::string(system) + " " + std::to_string(code);
    return words.empty() ? text : text + ": " + words;
}

Port::Port(PortId id, std::string label) : m_id(std::move(id)), m_label(std::move(label))
{
    if (m_label.empty())
        m_label = m_id.describe();
}

bool Port::fail(Failure failure)
{
    // Nothing here clears this on success, so it means something only after a call returned false.
    m_failure = std::move(failure);
    return false;
}

bool Port::transfer(std::span<Access> batch)
{
    for (Access &access : batch) {
        // Accesses before the failing one have already reached the port; nothing is undone.
        if (!(access.write ? write(access.reg, access.value) : read(access.reg, access.value)))
            return false;
    }
    return true;
}

bool Port::enableInterrupts(bool)
{
    return fail({"error", 0, "not supported",
                 label() + ": this system does not count the port's interrupts"});
}

bool Port::waitInterrupts(std::chrono::microseconds, std::uint64_t &)
{
    // A virtual call: a port that overrides enableInterrupts() alone would be armed by waiting.
    return enableInterrupts(true);
}

bool readAll(Port &port, RegisterValues &values)
{
    Access batch[] = {{Register::Data}, {Register::Status}, {Register::Control}};
    if (!port.transfer(batch))
        return false;
    values = {batch[0].value, batch[1].value, batch[2].value};
    return true;
}

} // namespace pinlamp::ports
