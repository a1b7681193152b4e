/*
 * Resolves a typed name to its entry in kLines, by name first and then by pin number; the pointer
 * stays valid for the whole run.
 */
#include "cli/formats/lines.h"

#include "ports/number_text.h"

#include <cctype>

namespace pinlamp::cli {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // tolower is undefined for a negative char, hence the casts.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

const Line *findLine(std::string_view name)
{
    for (const Line &line : kLines) {
        if (sameIgnoringCase(name, line.name))
            return &line;
    }
    if (name.size() >= 2 && (name[0] == 'p' || name[0] == 'P')) {
        const auto pin = ports::parseWhole<int>(name.substr(1));
        // A leading zero is refused, so "p05" finds nothing; "p18" matches no entry and ends in
        // null.
        if (pin && name[1] != '0') {
            for (const Line &line : kLines) {
                if (line.pin == *pin)
                    return &line;
            }
        }
    }
    return nullptr;
}

} // namespace pinlamp::cli
