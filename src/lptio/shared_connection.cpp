/*
 * Forwards each call to the wrapped connection while holding the gate's mutex, so that a thread
 * inside PortGate::visit never overlaps it.
 */
#include "lptio/shared_connection.h"

namespace pinlamp {

SharedConnection::Turn::Turn(PortGate &gate) : m_gate(gate)
{
    // Counted before blocking on the mutex, so that a visitor which has just unlocked sees a
    // nonzero count and yields instead of retaking the lock.
    m_gate.m_windowWaiting.fetch_add(1, std::memory_order_acq_rel);
    m_lock = std::unique_lock(m_gate.m_mutex);
    m_gate.m_windowWaiting.fetch_sub(1, std::memory_order_acq_rel);
}

SharedConnection::Turn::~Turn() = default;

SharedConnection::SharedConnection(std::unique_ptr<LptConnection> connection)
    : m_connection(std::move(connection)), m_gate(std::make_shared<PortGate>())
{
    m_gate->m_connection = m_connection.get();
}

SharedConnection::~SharedConnection()
{
    // The gate can outlive this object through its shared_ptr. Clearing the pointer under the lock
    // waits out a visit in progress, and later visits return false.
    Turn turn(*m_gate);
    m_gate->m_connection = nullptr;
}

bool SharedConnection::Ready() const
{
    Turn turn(*m_gate);
    return m_connection->Ready();
}

std::uint8_t SharedConnection::ReadPort(std::uint8_t Selector, std::uint8_t Reg)
{
    Turn turn(*m_gate);
    return m_connection->ReadPort(Selector, Reg);
}

bool SharedConnection::WritePort(std::uint8_t Selector, std::uint8_t Reg, std::uint8_t Value)
{
    Turn turn(*m_gate);
    return m_connection->WritePort(Selector, Reg, Value);
}

std::uint32_t SharedConnection::CreateError() const
{
    Turn turn(*m_gate);
    return m_connection->CreateError();
}

std::string SharedConnection::CreateProblem() const
{
    Turn turn(*m_gate);
    return m_connection->CreateProblem();
}

} // namespace pinlamp
