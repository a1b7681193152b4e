#pragma once

#include <functional>
#include <string>

namespace pinlamp {

// Says to the user, in a box, what went wrong.
using Tell = std::function<void(const std::string &message)>;

// Hands the document at `path` to the desktop's opener (xdg-open, found on
// PATH), which starts the user's viewer for its type: the browser for the
// help page. Returns at once, false when the opener cannot be started.
// When it cannot be started, or ends in failure (nothing on this desktop
// opens the type), `tell` gets a message naming the document, the first
// from this call, the second later, from the event loop.
bool openWithDesktopOpener(const std::string &path, const Tell &tell);

} // namespace pinlamp
