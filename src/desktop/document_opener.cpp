#include "desktop/document_opener.h"

#include <array>
#include <utility>

namespace pinlamp {

namespace {

// What ShellExecuteA returns once a document is handed over (any value
// above 32 says so).
constexpr std::intptr_t kHandedOver = 42;

// Hands `path` to `opener`: ShellExecuteA's code for the outcome.
std::intptr_t handOver(const std::filesystem::path &path, const DocumentOpener &opener)
{
    if (!opener || !opener(path.string()))
        return win32::SE_ERR_NOASSOC;
    return kHandedOver;
}

} // namespace

std::intptr_t openFromCurrentDirectory(const char *file, const DocumentOpener &opener)
{
    const std::filesystem::path name = file ? file : "";
    std::error_code error;
    // Only a bare name: a path would look elsewhere than the current directory.
    if (name.empty() || name.has_parent_path() || !std::filesystem::exists(name, error))
        return win32::ERROR_FILE_NOT_FOUND;
    const auto path = std::filesystem::absolute(name, error);
    if (error)
        return win32::SE_ERR_NOASSOC;
    return handOver(path, opener);
}

std::filesystem::path installedDataFolder(const std::filesystem::path &program)
{
    const std::filesystem::path folder = program.parent_path();
    if (!program.is_absolute() || folder.filename() != "bin")
        return {};
    return folder.parent_path() / "share" / "pinlamp";
}

std::filesystem::path runningProgram()
{
    // Where /proc is not (Windows), there is no such folder to look in.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::string desktopDocumentName(const std::string &file)
{
    constexpr std::array<std::pair<const char *, const char *>, 1> kDesktopForms = {{
        {"LPThelp.mht", "LPThelp.html"},
    }};
    for (const auto &[windowsName, desktopName] : kDesktopForms) {
        if (file == windowsName)
            return desktopName;
    }
    return file;
}

std::intptr_t openFromDataFolders(const char *file, const std::filesystem::path &dataFolder,
                                  const DocumentOpener &opener)
{
    const std::filesystem::path name = file ? file : "";
    // Only a bare name: a path would look elsewhere than the folders searched.
    if (name.empty() || name.has_parent_path())
        return win32::ERROR_FILE_NOT_FOUND;
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    for (const std::filesystem::path &folder : {current, dataFolder}) {
        if (folder.empty())
            continue;
        // A folder or a dangling link by that name (a link left behind by an
        // older package) is not the document: the search goes on.
        const std::filesystem::path path = folder / name;
        if (std::filesystem::is_regular_file(path, error))
            return handOver(path, opener);
    }
    return win32::ERROR_FILE_NOT_FOUND;
}

std::intptr_t DesktopShell::ShellExecuteA(WindowHandle, const char *, const char *file,
                                          const char *, const char *, std::int32_t)
{
    const std::string name = desktopDocumentName(file ? file : "");
    return openFromDataFolders(name.c_str(), m_dataFolder, m_opener);
}

} // namespace pinlamp
