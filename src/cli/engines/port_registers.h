#pragma once

#include <cstdint>

namespace pinlamp {
class TLptPortConnection;
}

namespace pinlamp::cli {

// The three registers of one adapter, each access saying whether it reached
// the port. The self-test and the generators need nothing more of a port.
class PortRegisters {
public:
    virtual ~PortRegisters() = default;
    virtual bool read(std::uint8_t reg, std::uint8_t &value) = 0;
    virtual bool write(std::uint8_t reg, std::uint8_t value) = 0;
};

// The registers of the adapter `selector` names, through the connection.
class ConnectionRegisters : public PortRegisters {
public:
    ConnectionRegisters(TLptPortConnection &connection, std::uint8_t selector)
        : m_connection(connection), m_selector(selector)
    {
    }
    bool read(std::uint8_t reg, std::uint8_t &value) override;
    bool write(std::uint8_t reg, std::uint8_t value) override;

private:
    TLptPortConnection &m_connection;
    std::uint8_t m_selector;
};

// Saves data and control (the direction with it) when made, and writes them
// back when it goes: data first, so that lines turned back to outputs drive
// the level they had.
class PortRestorer {
public:
    explicit PortRestorer(PortRegisters &port);
    ~PortRestorer();
    PortRestorer(const PortRestorer &) = delete;
    PortRestorer &operator=(const PortRestorer &) = delete;

    bool saved() const { return m_saved; }
    std::uint8_t data() const { return m_data; }
    std::uint8_t control() const { return m_control; }
    // Writes the saved values back now, the first time it is called; true
    // when both writes reached the port.
    bool restore();

private:
    PortRegisters &m_port;
    bool m_saved = false;
    bool m_tried = false;
    bool m_restored = false;
    std::uint8_t m_data = 0;
    std::uint8_t m_control = 0;
};

} // namespace pinlamp::cli
