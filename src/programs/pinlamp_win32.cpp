// The Windows program: chooses the platform (the Win32 home, or the virtual
// PC) and runs the tester window on it.
#include "programs/window_options.h"
#include "system/system.h"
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

std::string usage(pinlamp::programs::HelpLayout layout)
{
    using namespace pinlamp::programs;
    return "Usage: pinlamp [--virtual[=SCENARIO]] [--trace] [--lpt1 PORT] [--lpt2 PORT]\n"
           "Watch and drive the signal lines of a PC parallel port by hand.\n"
           "\n" +
           windowOptionsHelp(layout, "--help, /?") + "\n" +
           helpParagraph(
               "The chosen port is kept in Config.txt in the current directory; the help\n"
               "documents LPThelp.mht and LPTpins.jpg are opened from there too.",
               layout);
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

void showBox(Stream stream, const std::string &text)
{
    MessageBoxW(nullptr, pinlamp::win32view::widen(text).c_str(), L"pinlamp",
                MB_OK | (stream == Stream::Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

// Said where it was redirected to; otherwise in a box, as Windows GUI
// programs do: cmd does not wait for a GUI program, so text written to its
// console would land on top of the next prompt.
void say(Stream stream, const std::string &text)
{
    if (redirected(stream) && pinlamp::win32view::writeText(stream, text))
        return;
    showBox(stream, text);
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

    namespace programs = pinlamp::programs;
    programs::WindowOptions options;
    std::string error;
    switch (programs::parseWindowOptions({args.begin() + (args.empty() ? 0 : 1), args.end()},
                                         options, error, "/?")) {
    case programs::Parsed::Help:
        // Laid out for where it is read: columns in a file or a pipe,
        // paragraphs in a box.
        if (!redirected(Stream::Output) ||
            !pinlamp::win32view::writeText(Stream::Output, usage(programs::HelpLayout::Console)))
            showBox(Stream::Output, usage(programs::HelpLayout::Box));
        return 0;
    case programs::Parsed::Version:
        say(Stream::Output, std::string("pinlamp ") + PINLAMP_VERSION + "\n");
        return 0;
    case programs::Parsed::Error:
        say(Stream::Error, "pinlamp: " + error + "\nTry 'pinlamp --help'.\n");
        return 2;
    case programs::Parsed::Run: break;
    }

    const auto system = pinlamp::sys::openSystem(options.system, error);
    if (system)
        error = system->refuseWindowPorts(options.lpt1, options.lpt2);
    if (!system || !error.empty()) {
        say(Stream::Error, "pinlamp: " + error + "\n");
        return 2;
    }

    const auto toStandardError = [](const std::string &line) {
        pinlamp::win32view::writeText(Stream::Error, "pinlamp: " + line + "\n");
    };
    for (const std::string &note : programs::portMapNotes(options))
        toStandardError(note);

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // Ctrl+C in the console the program was started from reaches it there.
    pinlamp::win32view::attachParentConsole();

    pinlamp::win32view::Win32Host host;
    auto form = std::make_unique<pinlamp::TForm1>(
        [&] { return system->windowConnection(options.lpt1, options.lpt2, toStandardError); },
        system->shell(), host);
    pinlamp::win32view::FormWindow window(*form, host);
    const pinlamp::win32view::ConsoleSignals signals(postSignal, &window);
    if (!window.createAndShow(instance, showCommand)) {
        say(Stream::Error, "pinlamp: the window could not be created\n");
        return 1;
    }
    if (options.trace)
        window.showTrace();
    return window.run();
}
