// The pinlamp program: its options, the platform they choose, and the
// tester window on it.
#include "app/standard_streams.h"
#include "app/system.h"
#include "platform/document_opener.h"
#include "ui/qt/qt_program.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#ifndef PINLAMP_VERSION
#define PINLAMP_VERSION "0"
#endif

namespace {

void printUsage()
{
    std::printf("Usage: pinlamp [--virtual[=SCENARIO]] [--lpt1 PORT] [--lpt2 PORT]\n"
                "Watch and drive the signal lines of a PC parallel port by hand.\n"
                "\n"
                "%s"
                "  --help                show this help and exit\n"
                "  --version             show the version and exit\n"
                "\n"
                "The chosen port is kept in Config.txt in the current directory. The help\n"
                "documents, LPThelp.html and LPTpins.jpg, are opened from there, or else\n"
                "from the folder the package installed them in.\n",
                pinlamp::app::commonOptionsHelp().c_str());
}

} // namespace

int main(int argc, char *argv[])
{
    pinlamp::app::openClosedStandardStreams();
    pinlamp::app::CommonOptions options;
    for (int i = 1; i < argc; ++i) {
        if (const int used = pinlamp::app::parseCommonOption(argc, argv, i, options)) {
            i += used - 1;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pinlamp %s\n", PINLAMP_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "pinlamp: unknown option '%s'\nTry 'pinlamp --help'.\n",
                         argv[i]);
            return 2;
        }
    }

    std::string error;
    const auto system = pinlamp::app::openSystem(options, error, pinlamp::openWithDesktop);
    if (!system) {
        std::fprintf(stderr, "pinlamp: %s\n", error.c_str());
        return 2;
    }
    for (const std::string &note : pinlamp::app::portMapNotes(options))
        std::fprintf(stderr, "pinlamp: %s\n", note.c_str());
    // The documents open as a Linux desktop opens them, on the real port and
    // on the virtual PC alike: from the current directory, or else from the
    // folder beside the installed program.
    std::error_code ignored;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ignored);
    pinlamp::DesktopShell shell(pinlamp::installedDataFolder(program), pinlamp::openWithDesktop);
    return pinlamp::runQtProgram(argc, argv, system->platform(), shell, PINLAMP_VERSION);
}
