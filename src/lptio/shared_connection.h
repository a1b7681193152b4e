#pragma once

#include "lptio/lpt_connection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace pinlamp {

// The way to a connection for a second thread (the trace's sampling): the
// connection's lock, and the connection while it lives. The window's own
// accesses go first: while one waits, the other thread steps aside after
// each of its accesses, so that a sampler running flat out never delays
// the window's tick.
class PortGate {
public:
    // Runs `access` on the connection under the lock; false when the
    // connection is gone.
    template <typename Access> bool visit(Access &&access)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_connection)
                return false;
            access(*m_connection);
        }
        while (m_windowWaiting.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
        return true;
    }

private:
    friend class SharedConnection;
    std::mutex m_mutex;
    std::atomic<int> m_windowWaiting{0};
    LptConnection *m_connection = nullptr;
};

// A connection that two threads may use at once: every call of the window
// runs under the gate's lock, and a gate handed out stays safe to use after
// the connection is gone (it then reaches nothing).
class SharedConnection : public LptConnection {
public:
    explicit SharedConnection(std::unique_ptr<LptConnection> connection);
    ~SharedConnection() override;
    SharedConnection(const SharedConnection &) = delete;
    SharedConnection &operator=(const SharedConnection &) = delete;

    bool Ready() const override;
    std::uint8_t ReadPort(std::uint8_t Selector, std::uint8_t Reg) override;
    bool WritePort(std::uint8_t Selector, std::uint8_t Reg, std::uint8_t Value) override;
    std::uint32_t CreateError() const override;
    std::string CreateProblem() const override;

    const std::shared_ptr<PortGate> &gate() const { return m_gate; }

private:
    // The window's turn at the lock.
    class Turn {
    public:
        explicit Turn(PortGate &gate);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

    private:
        PortGate &m_gate;
        std::unique_lock<std::mutex> m_lock;
    };

    std::unique_ptr<LptConnection> m_connection;
    std::shared_ptr<PortGate> m_gate;
};

} // namespace pinlamp
