/*
 * Opens the chosen port on demand and carries register reads and writes to its adapter.
 * Session::port goes through connection, connectionProblem and anyConnection, probes the adapter,
 * and only then creates the Port that it keeps for later calls. Port adds its selector to requests
 * and remembers the error of the last failed one, which portFailed turns into a message. Problems
 * are written to the error sink, and the caller sees only a null pointer or false.
 */
#include "cli/port/session.h"

#include <iterator>

namespace pinlamp::cli {

namespace {

struct ErrorText {
    std::uint32_t code;
    const char *text;
};

constexpr ErrorText kErrorTexts[] = {
    {win32::ERROR_INVALID_FUNCTION, "the driver does not know the request"},
    {win32::ERROR_FILE_NOT_FOUND, "not found"},
    {win32::ERROR_ACCESS_DENIED, "access denied"},
    {win32::ERROR_INVALID_HANDLE, "the device is not open"},
    {win32::ERROR_GEN_FAILURE, "the device does not work"},
    {win32::ERROR_NOT_SUPPORTED, "not supported"},
    {win32::ERROR_DEV_NOT_EXIST, "the device does not exist"},
    {win32::ERROR_INVALID_PARAMETER, "invalid parameter"},
    {win32::ERROR_BUSY, "busy"},
    {win32::ERROR_DEVICE_NOT_CONNECTED, "the device is not connected"},
};

} // namespace

std::string describeError(std::uint32_t code)
{
    // ERROR_ACCESS_DENIED gives "error 5: access denied". A code that is not in the table gives
    // the number alone.
    std::string text = "error " + std::to_string(code);
    for (const ErrorText &known : kErrorTexts) {
        if (known.code == code)
            return text + ": " + known.text;
    }
    return text;
}

Port::Port(TLptPortConnection &connection, Platform &platform, std::uint8_t selector,
           std::string label)
    : m_connection(connection), m_platform(platform), m_selector(selector),
      m_label(std::move(label))
{
}

bool Port::read(std::uint8_t reg, std::uint8_t &value)
{
    // The selector and the register number share one byte of the request, so they are combined
    // with OR.
    TPortRequest pair{static_cast<std::uint8_t>(m_selector | reg), 0};
    if (!m_connection.ReadPorts(&pair, 1)) {
        // Fetched straight after the failed call, before another platform call can replace it. The
        // caller's value is left unchanged.
        m_lastError = m_platform.GetLastError();
        return false;
    }
    value = pair.Value;
    return true;
}

bool Port::readAll(Registers &registers)
{
    // The three registers go in a single request, and the results are taken by position, so this
    // order must match the assignment below. The caller's struct changes only on success.
    TPortRequest pairs[] = {{static_cast<std::uint8_t>(m_selector | REG_DATA), 0},
                            {static_cast<std::uint8_t>(m_selector | REG_STATUS), 0},
                            {static_cast<std::uint8_t>(m_selector | REG_CONTROL), 0}};
    if (!m_connection.ReadPorts(pairs, static_cast<std::uint32_t>(std::size(pairs)))) {
        m_lastError = m_platform.GetLastError();
        return false;
    }
    registers = {pairs[0].Value, pairs[1].Value, pairs[2].Value};
    return true;
}

bool Port::readBatch(TPortRequest *pairs, std::uint32_t count)
{
    // Unlike read and write, this adds no selector: the caller's pairs must already contain it, as
    // those of PortSampler do. The values come back in the same pairs.
    if (!m_connection.ReadPorts(pairs, count)) [[unlikely]] {
        m_lastError = m_platform.GetLastError();
        return false;
    }
    return true;
}

bool Port::write(std::uint8_t reg, std::uint8_t value)
{
    if (!m_connection.WritePort(m_selector, reg, value)) {
        m_lastError = m_platform.GetLastError();
        return false;
    }
    return true;
}

// A successful call does not clear the stored error, so the text is meaningful only right after a
// call that returned false.
std::string Port::failure() const { return describeError(m_lastError); }

Session::Session(app::System &system, bool isVirtual, PortChoice choice, Sink &out, Sink &err)
    : m_system(system), m_virtual(isVirtual), m_choice(std::move(choice)), m_out(out), m_err(err)
{
}

Session::~Session() = default;

void Session::error(std::string_view line)
{
    m_err.write(kProgramName);
    m_err.write(": ");
    m_err.write(line);
    m_err.write("\n");
}

void Session::portFailed(const Port &port, std::string_view what)
{
    // Call it before using the port again, as another failure would replace the error it reports.
    // The result reads like "LPT1 (0x378) ", then the given words, then the error.
    error(port.label() + " " + std::string(what) + ": " + port.failure());
}

TLptPortConnection &Session::anyConnection()
{
    // The connection is made once and kept even if it is not ready, so a failed opening is not
    // tried again in this session.
    if (m_connection)
        return *m_connection;
    // The tool looks at the one port it is given and tests no adapter.
    m_connection = std::make_unique<TLptPortConnection>(
        m_system.platform(), TLptPortConnection::TAdapterTest::LeaveAlone);
    if (m_connection->Ready())
        return *m_connection;
    // The last error that making the connection left.
    const std::string code = describeError(m_system.platform().GetLastError());
    // The system gets the first say, with the chosen port and the error text. Only when it has
    // nothing to add does the general advice about the driver follow.
    m_problem = m_system.deviceProblem(describe(m_choice), code);
    if (!m_problem.empty())
        return *m_connection;
    m_problem = "the port driver cannot be opened (" + code +
                "); install it, or put " + driver::kDriverFileName +
                " beside the program and run it as administrator";
    return *m_connection;
}

std::string Session::connectionProblem()
{
    // Makes sure the attempt to connect has been made; before that, an empty problem would say
    // nothing about the driver.
    anyConnection();
    return m_problem;
}

TLptPortConnection *Session::connection()
{
    // This is the variant that prints the problem, and it does so on each call. The pointer it
    // returns stays owned by the session.
    if (const std::string problem = connectionProblem(); !problem.empty()) {
        error(problem);
        return nullptr;
    }
    return m_connection.get();
}

bool adapterAnswers(TLptPortConnection &connection, std::uint8_t selector)
{
    // The probe only reads, so it leaves the lines as they are. A single byte other than 0xFF is
    // enough for an answer: 0xFF, 0x7F, 0xFF counts as a port. A failed read counts as none.
    TPortRequest pairs[] = {{static_cast<std::uint8_t>(selector | REG_DATA), 0},
                            {static_cast<std::uint8_t>(selector | REG_STATUS), 0},
                            {static_cast<std::uint8_t>(selector | REG_CONTROL), 0}};
    if (!connection.ReadPorts(pairs, static_cast<std::uint32_t>(std::size(pairs))))
        return false;
    // An empty bus reads 0xFF everywhere; a port never does, since its
    // status register's busy bit reads the inverse of a floating pin.
    return !(pairs[0].Value == 0xFF && pairs[1].Value == 0xFF && pairs[2].Value == 0xFF);
}

Port *Session::port()
{
    // Only success is remembered. After a failure the next call checks again and prints its
    // message again.
    if (m_port)
        return m_port.get();
    // Tested before the connection is made, since a base or device choice cannot be reached on the
    // virtual PC whatever the driver says.
    if (m_virtual && m_choice.kind != PortChoice::Kind::Standard) {
        error("no port at " + describe(m_choice) +
              ": the virtual PC has its adapters at 0x3BC, 0x378 and 0x278 only");
        return nullptr;
    }
    TLptPortConnection *connection = this->connection();
    if (!connection)
        return nullptr;
    // An open driver does not prove that there is hardware behind the selector, so the adapter is
    // probed before a Port is handed out.
    if (!adapterAnswers(*connection, m_choice.selector)) {
        error("no port answers at " + describe(m_choice) + "; '" + kProgramName +
              " list' shows the ports this system has");
        return nullptr;
    }
    m_port = std::make_unique<Port>(*connection, m_system.platform(), m_choice.selector,
                                    describe(m_choice));
    return m_port.get();
}

} // namespace pinlamp::cli
