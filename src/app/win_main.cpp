// The Windows program: chooses the platform (the Win32 home, or the virtual
// PC) and runs the tester window on it.
#include "app/system.h"
#include "tester/form_definition.h"
#include "tester/lpt.h"
#include "ui/win32/console.h"
#include "ui/win32/form_window.h"
#include "ui/win32/wide_text.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#ifndef PINLAMP_VERSION
#define PINLAMP_VERSION "0"
#endif

namespace {

using pinlamp::win32view::Stream;

std::string usage()
{
    return "Usage: pinlamp [--virtual[=SCENARIO]] [--lpt1 PORT] [--lpt2 PORT]\n"
           "Watch and drive the signal lines of a PC parallel port by hand.\n"
           "\n" +
           pinlamp::app::commonOptionsHelp() +
           "  --help, /?            show this help and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "The chosen port is kept in Config.txt in the current directory; the help\n"
           "documents LPThelp.mht and LPTpins.jpg are opened from there too.\n";
}

// Whether a standard handle leads to a file or a pipe (a program's output
// redirected), not to a console or nowhere.
bool redirected(Stream stream)
{
    const HANDLE handle = GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                                 : STD_ERROR_HANDLE);
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// Said where it was redirected to; otherwise in a box, as Windows GUI
// programs do: cmd does not wait for a GUI program, so text written to its
// console would land on top of the next prompt.
void say(Stream stream, const std::string &text)
{
    if (redirected(stream) && pinlamp::win32view::writeText(stream, text))
        return;
    MessageBoxW(nullptr, pinlamp::win32view::widen(text).c_str(), L"pinlamp",
                MB_OK | (stream == Stream::Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

// The command line as UTF-8 arguments.
std::vector<std::string> arguments()
{
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.push_back(pinlamp::win32view::narrow(wide[i]));
    LocalFree(wide);
    return result;
}

void postSignal(void *window)
{
    static_cast<pinlamp::win32view::FormWindow *>(window)->postSignal();
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    std::vector<std::string> args = arguments();
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    const int argc = static_cast<int>(argv.size());

    pinlamp::app::CommonOptions options;
    for (int i = 1; i < argc; ++i) {
        if (const int used = pinlamp::app::parseCommonOption(argc, argv.data(), i, options)) {
            i += used - 1;
        } else if (args[i] == "--help" || args[i] == "-h" || args[i] == "/?") {
            say(Stream::Output, usage());
            return 0;
        } else if (args[i] == "--version") {
            say(Stream::Output, std::string("pinlamp ") + PINLAMP_VERSION + "\n");
            return 0;
        } else {
            say(Stream::Error,
                "pinlamp: unknown option '" + args[i] + "'\nTry 'pinlamp --help'.\n");
            return 2;
        }
    }

    std::string error;
    const auto system = pinlamp::app::openSystem(options, error);
    if (!system) {
        say(Stream::Error, "pinlamp: " + error + "\n");
        return 2;
    }

    for (const std::string &note : pinlamp::app::portMapNotes(options))
        pinlamp::win32view::writeText(Stream::Error, "pinlamp: " + note + "\n");

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // Ctrl+C in the console the program was started from reaches it there.
    pinlamp::win32view::attachParentConsole();

    pinlamp::win32view::Win32Host host;
    auto form = std::make_unique<pinlamp::TForm1>(system->platform(), system->shell(), host);
    pinlamp::win32view::FormWindow window(*form, host);
    const pinlamp::win32view::ConsoleSignals signals(postSignal, &window);
    if (!window.createAndShow(instance, showCommand)) {
        say(Stream::Error, "pinlamp: the window could not be created\n");
        return 1;
    }
    return window.run();
}
