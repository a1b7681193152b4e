#pragma once

#include "win32api/platform.h"

#include <string>

namespace pinlamp {

// What the window needs of the application around it that is not a
// property of a control: modal boxes, the request to end, its own handle.
// Every box is modal and keeps serving the window's timer while it is open.
class FormHost {
public:
    virtual ~FormHost() = default;

    // A box with the given caption, one OK button and no icon.
    virtual void MessageBox(const std::string &text, const std::string &caption) = 0;
    // The plain message dialog: centred on the screen, captioned with the
    // application's title, no icon, one button "OK".
    virtual void ShowMessage(const std::string &text) = 0;
    // The standard error box: the application's title, an error icon.
    virtual void ShowException(const std::string &text) = 0;
    // Asks the message loop to end the program; returns at once.
    virtual void Terminate() = 0;
    virtual WindowHandle Handle() = 0;
    // Opens the live trace of the lines beside the window, or brings it
    // forward; a host with no trace does nothing.
    virtual void ShowTrace() {}
};

} // namespace pinlamp
