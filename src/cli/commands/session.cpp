/*
 * Holds what one command runs with and opens its port when first asked for, then hands out the
 * same one. Failures go to standard error along one path, each line prefixed with the program's
 * name.
 */
#include "cli/commands/session.h"

namespace pinlamp::cli {

Session::Session(sys::System &system, bool isVirtual, ports::PortId id, Sink &out, Sink &err)
    : m_system(system), m_virtual(isVirtual), m_id(std::move(id)), m_out(out), m_err(err)
{
}

Session::~Session() = default;

void Session::error(std::string_view lines)
{
    // "a\nb" gives two prefixed lines; a final newline adds no empty one, because nothing is left
    // after it.
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        m_err.write(kProgramName);
        m_err.write(": ");
        m_err.write(lines.substr(0, end));
        m_err.write("\n");
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    }
}

void Session::portFailed(ports::Port &port, std::string_view what)
{
    if (const std::string notice = port.takeNotice(); !notice.empty())
        error(notice);
    error(port.label() + " " + std::string(what) + ": " + port.failure().codeText());
}

ports::Port *Session::port()
{
    if (m_port)
        return m_port.get();
    ports::Opened opened = m_system.openPort(m_id);
    if (!opened.port) {
        error(opened.failure.text());
        return nullptr;
    }
    if (!sys::adapterAnswers(*opened.port)) {
        error("no port answers at " + m_id.describe() + "; '" + kProgramName +
              " list' shows the ports this system has");
        return nullptr;
    }
    // Kept only once the adapter has answered: after a failure m_port stays null, so the next call
    // tries again.
    m_port = std::move(opened.port);
    return m_port.get();
}

} // namespace pinlamp::cli
