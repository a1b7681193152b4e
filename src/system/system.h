#pragma once

#include "desktop/document_opener.h"
#include "lptio/lpt_connection.h"
#include "ports/port.h"
#include "win32api/platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pinlamp::virtualpc {
class VirtualPc;
} // namespace pinlamp::virtualpc

// The system a program runs on: the real PC's (Linux through ppdev, Windows
// through the port driver or the port-I/O library) or the virtual PC. It
// opens ports by their identity, makes the tester window's connection, and
// says what it knows of its ports.
namespace pinlamp::sys {

// What a program says of the system it wants.
struct Options {
    bool useVirtual = false;
    std::string scenario; // after --virtual=, "" for the default
};

// One port of the system as a list of ports shows it.
struct PortEntry {
    std::string name;                  // /dev/parport0, or LPT1
    std::optional<std::uint16_t> base; // none when the system does not say
    std::string modes;                 // "SPP, bidirectional, EPP, ECP"; "" when unknown
    bool usable = false;
    std::string problem;               // why not, and the fix
};

// Lines for the user that a program shows its own way.
using Diagnostics = std::function<void(const std::string &line)>;

class System {
public:
    virtual ~System() = default;

    // The port `id` names, for a program that looks at and drives that one
    // port: nothing else is opened, and no adapter is tested by writing.
    virtual ports::Opened openPort(const ports::PortId &id) = 0;

    // Why the tester window's menu entries cannot reach these ports here;
    // "" when they can.
    virtual std::string refuseWindowPorts(const ports::PortId &lpt1, const ports::PortId &lpt2);
    // The tester window's connection: its LPT1 entry reaches `lpt1`, its
    // LPT2 entry `lpt2`. Problems and notices go to `diagnostics`.
    virtual std::unique_ptr<LptConnection> windowConnection(const ports::PortId &lpt1,
                                                            const ports::PortId &lpt2,
                                                            Diagnostics diagnostics) = 0;
    // Opening the tester window's documents.
    virtual Shell &shell() = 0;

    // Where the system has more than one way to the port (Windows: the
    // driver or the port-I/O library), the way taken; empty elsewhere.
    virtual std::string portRoute() { return {}; }

    // Every port the system has, usable or not; lines that say why there is
    // no port access at all go to `problems`.
    virtual std::vector<PortEntry> listPorts(std::vector<std::string> &problems) = 0;
    // What to say when there is no port at all, with the fix where known.
    virtual std::string noPortMessage() { return "the system lists no parallel port"; }
    // Lines to show after a list of ports: what the system's configuration
    // knows of its ports (Windows).
    virtual std::vector<std::string> portNotes() { return {}; }
};

// The system the program was built for or, with --virtual, the virtual PC.
// `opener` hands a document to the desktop where the system cannot do that
// by itself (Linux, the virtual PC). Null, with a one-line message in
// `error`, on a scenario that does not parse.
std::unique_ptr<System> openSystem(const Options &options, std::string &error,
                                   DocumentOpener opener = {});

// The virtual PC's system over a PC that outlives it, reached through
// `platform` (the PC, or a stand-in in front of it): for tests and
// benchmarks that look into the PC.
std::unique_ptr<System> borrowVirtualPc(Platform &platform, virtualpc::VirtualPc &pc);

// The virtual PC's scenarios and faults, a line or two each, as a console
// shows them.
std::string scenarioHelp();

// The same as rows: a name, and what it does with line breaks where a
// console breaks it; and the heading the faults go under.
struct HelpRow {
    std::string name;
    std::string text;
};
std::vector<HelpRow> scenarioRows();
std::vector<HelpRow> faultRows();
std::string faultsHeading();

// Whether an adapter answers at the port, found by reading its registers
// only: an empty bus reads 0xFF everywhere; a port never does, since its
// status register's busy bit reads the inverse of a floating pin.
bool adapterAnswers(ports::Port &port);

} // namespace pinlamp::sys
