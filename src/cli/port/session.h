#pragma once

#include "app/system.h"
#include "cli/formats/formats.h"
#include "cli/port/port_choice.h"
#include "lptio/lptio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pinlamp::cli {

// The chosen port's registers, through the connection and the selector
// that reaches the port. Accesses report failure, with the system's code.
class Port {
public:
    Port(TLptPortConnection &connection, Platform &platform, std::uint8_t selector,
         std::string label);

    const std::string &label() const { return m_label; }
    std::uint8_t selector() const { return m_selector; }

    bool read(std::uint8_t reg, std::uint8_t &value);
    bool readAll(Registers &registers);
    bool write(std::uint8_t reg, std::uint8_t value);
    // Reads a batch of requests for this port's registers in one call.
    bool readBatch(TPortRequest *pairs, std::uint32_t count);
    // Why the last access failed: "error 1167: the device is not connected".
    std::string failure() const;

private:
    TLptPortConnection &m_connection;
    Platform &m_platform;
    std::uint8_t m_selector;
    std::string m_label;
    std::uint32_t m_lastError = 0;
};

// What a command runs with: the output streams, the system, and the port
// the user chose, opened on first use.
class Session {
public:
    Session(app::System &system, bool isVirtual, PortChoice choice, Sink &out, Sink &err);
    ~Session();

    Sink &out() { return m_out; }
    Sink &err() { return m_err; }
    app::System &system() { return m_system; }
    bool isVirtual() const { return m_virtual; }
    const PortChoice &choice() const { return m_choice; }

    // One line on standard error, after the program's name.
    void error(std::string_view line);
    // The one way to say that the port failed: "LPT1 (0x378) cannot be
    // read: error 1167: the device is not connected".
    void portFailed(const Port &port, std::string_view what);

    // The connection to the port driver, made on first use; it tests no
    // adapter. Null after saying why it cannot be made and
    // the fix.
    TLptPortConnection *connection();
    // The connection whether ready or not, and when it is not, why and the
    // fix; says nothing.
    TLptPortConnection &anyConnection();
    std::string connectionProblem();
    // The chosen port, answering; null after saying why it cannot be used
    // and the fix.
    Port *port();

private:
    app::System &m_system;
    bool m_virtual;
    PortChoice m_choice;
    Sink &m_out;
    Sink &m_err;
    std::unique_ptr<TLptPortConnection> m_connection;
    std::string m_problem;
    std::unique_ptr<Port> m_port;
};

// Whether an adapter answers at the selector's base, found by reading its
// registers only: nothing is written.
bool adapterAnswers(TLptPortConnection &connection, std::uint8_t selector);

// "error 5: access denied".
std::string describeError(std::uint32_t code);

inline constexpr const char *kProgramName = "pinlamp-cli";

} // namespace pinlamp::cli
