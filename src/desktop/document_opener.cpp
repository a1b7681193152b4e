#include "desktop/document_opener.h"

#include "win32api/platform.h"

#include <filesystem>

namespace pinlamp {

std::intptr_t openFromCurrentDirectory(const char *file, const DocumentOpener &opener)
{
    const std::filesystem::path name = file ? file : "";
    std::error_code error;
    // Only a bare name: a path would look elsewhere than the current directory.
    if (name.empty() || name.has_parent_path() || !std::filesystem::exists(name, error))
        return win32::ERROR_FILE_NOT_FOUND;
    const auto path = std::filesystem::absolute(name, error);
    if (!opener || error || !opener(path.string()))
        return win32::SE_ERR_NOASSOC;
    return 42;
}

} // namespace pinlamp
