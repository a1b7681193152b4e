#pragma once

#include "win32api/platform.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pinlamp {

// Hands a document, by its absolute path, to the program that opens its
// type; false when nothing took it.
using DocumentOpener = std::function<bool(const std::string &path)>;

// The shell's open of a bare file name outside Windows: the file is looked
// for in the current directory only. Returns ShellExecuteA's codes: 2 when
// it is missing, 31 when nothing could open it, above 32 when handed over.
std::intptr_t openFromCurrentDirectory(const char *file, const DocumentOpener &opener);

// The shell that a system without one of its own gives the tester window:
// documents are opened with `openFromCurrentDirectory`.
class DesktopShell : public Shell {
public:
    explicit DesktopShell(DocumentOpener opener) : m_opener(std::move(opener)) {}
    std::intptr_t ShellExecuteA(WindowHandle, const char *, const char *file, const char *,
                                const char *, std::int32_t) override
    {
        return openFromCurrentDirectory(file, m_opener);
    }

private:
    DocumentOpener m_opener;
};

} // namespace pinlamp
