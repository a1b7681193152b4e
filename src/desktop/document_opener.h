#pragma once

#include "win32api/platform.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace pinlamp {

// Hands a document, by its absolute path, to the program that opens its
// type; false when nothing took it.
using DocumentOpener = std::function<bool(const std::string &path)>;

// The shell's open of a bare file name as Windows does it: the file is
// looked for in the current directory only. Returns ShellExecuteA's codes:
// 2 when it is missing, 31 when nothing could open it, above 32 when
// handed over.
std::intptr_t openFromCurrentDirectory(const char *file, const DocumentOpener &opener);

// The folder an installed program's documents are in: <prefix>/share/pinlamp
// for a program at <prefix>/bin/NAME. Empty for a program anywhere else (a
// build tree), which has no such folder.
std::filesystem::path installedDataFolder(const std::filesystem::path &program);

// The name a document has on a Linux desktop. The help page, which Windows
// opens as a web archive (.mht), is plain HTML there, since a Linux browser
// does not open such archives; other names stay as they are.
std::string desktopDocumentName(const std::string &file);

// The shell's open of a bare file name as a Linux desktop program does it:
// the file is looked for in the current directory first, as on Windows,
// then in `dataFolder` (when not empty), where the package put it. Returns
// ShellExecuteA's codes, as openFromCurrentDirectory does.
std::intptr_t openFromDataFolders(const char *file, const std::filesystem::path &dataFolder,
                                  const DocumentOpener &opener);

// The running program's file, as the system names it (on Linux, from
// /proc/self/exe); empty where it cannot say.
std::filesystem::path runningProgram();

// The shell that a system without one of its own gives the tester window,
// as a Linux desktop program opens documents: a document asked for by its
// Windows name is opened in its desktop form (desktopDocumentName), from the
// current directory or the running program's data folder.
class DesktopShell : public Shell {
public:
    explicit DesktopShell(DocumentOpener opener)
        : DesktopShell(std::move(opener), installedDataFolder(runningProgram()))
    {
    }
    DesktopShell(DocumentOpener opener, std::filesystem::path dataFolder)
        : m_dataFolder(std::move(dataFolder)), m_opener(std::move(opener))
    {
    }

    std::intptr_t ShellExecuteA(WindowHandle owner, const char *operation, const char *file,
                                const char *parameters, const char *directory,
                                std::int32_t showCommand) override;

private:
    std::filesystem::path m_dataFolder;
    DocumentOpener m_opener;
};

} // namespace pinlamp
