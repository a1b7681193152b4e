// The pinlamp program on Linux: its options, the system they choose, and
// the tester window on it.
#include "desktop/document_opener.h"
#include "programs/window_options.h"
#include "system/standard_streams.h"
#include "system/system.h"
#include "ui/qt/qt_program.h"

#include <cstdio>

#ifndef PINLAMP_VERSION
#define PINLAMP_VERSION "0"
#endif

namespace {

void printUsage()
{
    std::printf("Usage: pinlamp [--virtual[=SCENARIO]] [--trace] [--lpt1 PORT] [--lpt2 PORT]\n"
                "Watch and drive the signal lines of a PC parallel port by hand.\n"
                "\n"
                "%s"
                "\n"
                "The chosen port is kept in Config.txt in the current directory. The help\n"
                "documents, LPThelp.html and LPTpins.jpg, are opened from there, or else\n"
                "from the folder the package installed them in.\n",
                pinlamp::programs::windowOptionsHelp().c_str());
}

void toStandardError(const std::string &line) { std::fprintf(stderr, "pinlamp: %s\n", line.c_str()); }

} // namespace

int main(int argc, char *argv[])
{
    using namespace pinlamp;
    sys::openClosedStandardStreams();
    // A diagnostic to a closed pipe, or settings beyond the file size
    // limit, must not end the program.
    sys::ignoreWriteSignals();

    programs::WindowOptions options;
    std::string error;
    switch (programs::parseWindowOptions({argv + 1, argv + argc}, options, error)) {
    case programs::Parsed::Help: printUsage(); return 0;
    case programs::Parsed::Version: std::printf("pinlamp %s\n", PINLAMP_VERSION); return 0;
    case programs::Parsed::Error:
        std::fprintf(stderr, "pinlamp: %s\nTry 'pinlamp --help'.\n", error.c_str());
        return 2;
    case programs::Parsed::Run: break;
    }

    const auto system = sys::openSystem(options.system, error, openWithDesktop);
    if (system)
        error = system->refuseWindowPorts(options.lpt1, options.lpt2);
    if (!system || !error.empty()) {
        toStandardError(error);
        return 2;
    }
    for (const std::string &note : programs::portMapNotes(options))
        toStandardError(note);
    const auto makeConnection = [&] {
        return system->windowConnection(options.lpt1, options.lpt2, toStandardError);
    };
    // The documents open as a Linux desktop opens them, on the real port and
    // on the virtual PC alike: from the current directory, or else from the
    // folder beside the installed program.
    DesktopShell shell(openWithDesktop);
    return runQtProgram(argc, argv, makeConnection, shell, PINLAMP_VERSION, options.trace);
}
