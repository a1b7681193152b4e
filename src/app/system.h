#pragma once

#include "platform/document_opener.h"
#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pinlamp::app {

// The options that every front end understands.
struct CommonOptions {
    bool useVirtual = false;
    std::string scenario; // after --virtual=, "" for the default
    // Standard bases (0x378 LPT1, 0x278 LPT2) that reach another port, as
    // the user named it: a base address ("0xD010") or a device
    // ("/dev/parport2"); from --lpt1 and --lpt2, or the tool's --port.
    std::map<std::uint16_t, std::string> ports;
    // The option the user named the mapped ports with, for messages: the
    // windows' --lpt1/--lpt2 when empty, else this ("--port").
    std::string portOption;
    // The one standard base a front end uses, when it uses one only: the
    // system then opens no other port and speaks of no other.
    std::optional<std::uint16_t> onlyPort;
};

// Parses one shared option at argv[i] (--virtual, --virtual=X, --lpt1 PORT,
// --lpt2 PORT); returns how many arguments it used (0: not a shared option).
int parseCommonOption(int argc, char **argv, int i, CommonOptions &options);

// Lines for --help: the shared options, with the scenarios and faults.
std::string commonOptionsHelp();

// The virtual PC's scenarios and faults, a line or two each, for a help that
// lays out --virtual itself.
std::string scenarioHelp();

// One line for each port mapped away from its standard base: "LPT1 reaches
// 0xD010". Said on standard error by the windows, whose menu captions stay.
std::vector<std::string> portMapNotes(const CommonOptions &options);

// One port of the system as a list of ports shows it.
struct PortEntry {
    std::string name;                  // /dev/parport0, or LPT1
    std::optional<std::uint16_t> base; // none when the system does not say
    std::string modes;                 // "SPP, bidirectional, EPP, ECP"; "" when unknown
    bool usable = false;
    std::string problem;               // why not, and the fix
};

// The platform and shell a front end runs on. It owns them: they live as
// long as the System does.
class System {
public:
    virtual ~System() = default;
    virtual Platform &platform() = 0;
    virtual Shell &shell() = 0;
    // Where the platform has more than one way to the port (Windows: the
    // driver or the port-I/O library), the way the open connection takes,
    // and why a way that was tried could not be used. Empty elsewhere.
    virtual std::string portRoute() { return {}; }
    virtual std::string portRouteProblem() { return {}; }

    // What the system itself knows of its ports, apart from the port
    // driver's three. The defaults are the virtual PC's, whose ports are
    // the port driver's only; the real PCs' come from a file per system.

    // The ports the system lists, when it lists them (Linux: every
    // /dev/parportN); nothing where the ports are the port driver's three.
    virtual std::optional<std::vector<PortEntry>> listedPorts() { return std::nullopt; }
    // What to say when there is no port at all, with the fix where known.
    virtual std::string noPortMessage() { return "the system lists no parallel port"; }
    // Lines to show after a list of ports: what the system's configuration
    // knows of its ports (Windows), where it keeps that apart from the
    // port's access.
    virtual std::vector<std::string> portNotes() { return {}; }
    // Why a real port that the system opens as a device cannot be used,
    // given the port's name and the error that opening it left (Linux: the
    // line above says why); empty where ports are the port driver's.
    virtual std::string deviceProblem(const std::string & /*port*/, const std::string & /*code*/)
    {
        return {};
    }
};

// The platform the program was built for (Linux: the ppdev home; Windows:
// the Win32 home) or, with --virtual, the virtual PC. `opener` hands a
// document to the desktop where the home cannot do that by itself (Linux,
// the virtual PC); a front end without one may leave it empty. Null, with a
// one-line message in `error`, on a scenario that does not parse.
std::unique_ptr<System> openSystem(const CommonOptions &options, std::string &error,
                                   DocumentOpener opener = {});

} // namespace pinlamp::app
