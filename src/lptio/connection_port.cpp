/*
 * Carries the register accesses of one standard port to the driver's connection as code and value
 * pairs, and turns its refusals into port failures. A code joins m_selector, fixed at
 * construction, with the register's offset. Failures take their reason from the last-error code,
 * so no other platform call may come between a refused request and failed().
 */
#include "lptio/connection_port.h"

#include <vector>

namespace pinlamp {

namespace {

// The driver reaches the first three registers only.
bool reachable(ports::Register reg) { return static_cast<std::uint16_t>(reg) <= REG_CONTROL; }

} // namespace

ports::Failure win32Failure(std::uint32_t code, std::string line)
{
    return {"error", static_cast<int>(code), driver::errorWords(code), std::move(line)};
}

// id is copied into the base class because its base address is still needed for the selector.
// m_connection is taken from m_owner, as the parameter has been moved from.
ConnectionPort::ConnectionPort(std::shared_ptr<TLptPortConnection> connection, Platform &platform,
                               ports::PortId id)
    : Port(id, {}), m_owner(std::move(connection)), m_connection(m_owner.get()),
      m_platform(platform), m_selector(driver::selectorFor(id.base()))
{
}

ConnectionPort::ConnectionPort(TLptPortConnection &connection, Platform &platform, ports::PortId id)
    : Port(id, {}), m_connection(&connection), m_platform(platform),
      m_selector(driver::selectorFor(id.base()))
{
}

bool ConnectionPort::failed() { return fail(win32Failure(m_platform.GetLastError())); }

bool ConnectionPort::read(ports::Register reg, std::uint8_t &value)
{
    if (!reachable(reg))
        return fail(win32Failure(win32::ERROR_NOT_SUPPORTED));
    // Selector 0x20 with register 2 gives the code 0x22.
    TPortRequest pair{static_cast<std::uint8_t>(m_selector | static_cast<std::uint8_t>(reg)), 0};
    if (!m_connection->ReadPorts(&pair, 1))
        return failed();
    value = pair.Value;
    return true;
}

bool ConnectionPort::write(ports::Register reg, std::uint8_t value)
{
    if (!reachable(reg))
        return fail(win32Failure(win32::ERROR_NOT_SUPPORTED));
    if (!m_connection->WritePort(m_selector, static_cast<std::uint8_t>(reg), value))
        return failed();
    return true;
}

// Runs of reads go to the driver as one request, as the port driver's
// protocol allows; a write ends a run.
bool ConnectionPort::transfer(std::span<ports::Access> batch)
{
    std::vector<TPortRequest> pairs;
    std::size_t start = 0;
    const auto flush = [&](std::size_t end) {
        if (pairs.empty())
            return true;
        if (!m_connection->ReadPorts(pairs.data(), static_cast<std::uint32_t>(pairs.size())))
            return failed();
        // pairs[0] belongs to batch[start]: after a write at index 2, reads at 3 and 4 come back
        // in pairs 0 and 1.
        for (std::size_t i = start; i < end; ++i)
            batch[i].value = pairs[i - start].Value;
        pairs.clear();
        return true;
    };
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // The reads gathered so far are still carried out, so the accesses before the refused one
        // keep their effect.
        if (!reachable(batch[i].reg))
            return flush(i) && fail(win32Failure(win32::ERROR_NOT_SUPPORTED));
        if (batch[i].write) {
            if (!flush(i) || !write(batch[i].reg, batch[i].value))
                return false;
            start = i + 1;
            continue;
        }
        pairs.push_back({static_cast<std::uint8_t>(m_selector | static_cast<std::uint8_t>(batch[i].reg)), 0});
    }
    return flush(batch.size());
}

} // namespace pinlamp
