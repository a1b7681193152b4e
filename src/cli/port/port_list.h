#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pinlamp::cli {

class Session;

// One port of the system as `list` shows it.
struct PortEntry {
    std::string name;                  // /dev/parport0, or LPT1
    std::optional<std::uint16_t> base; // none when the system does not say
    std::string modes;                 // "SPP, bidirectional, EPP, ECP"; "" when unknown
    bool usable = false;
    std::string problem;               // why not, and the fix
};

// The three ports the port driver knows, through the session's connection.
// Why there is no port access at all is the session's connection problem.
std::vector<PortEntry> listDriverPorts(Session &session);

// What this system adds to `list` on a real PC; the build picks the file
// for the system (system_ports_linux.cpp, system_ports_windows.cpp or
// system_ports_none.cpp).
namespace systemports {

// The ports the system itself lists, when it lists them (Linux: every
// /dev/parportN); nothing where the ports are the port driver's three.
std::optional<std::vector<PortEntry>> listed();

// What `list` says when there is no port at all, with the fix where known.
std::string noPortMessage();

// Lines after the table: what the system's configuration knows of its
// ports (Windows), where it keeps that apart from the port's access.
std::vector<std::string> notes();

// Why a real port that the system opens as a device cannot be used (Linux:
// the line above says why); empty where ports are the port driver's.
std::string deviceProblem(const std::string &port, const std::string &code);

// The help's lines for --port, and write's note on what stays on the port
// after the program ends.
extern const char *const kPortHelp;
extern const char *const kLatchNote;

} // namespace systemports

} // namespace pinlamp::cli
