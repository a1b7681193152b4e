#include "cli/formats/lines.h"

#include <cctype>
#include <charconv>

namespace pinlamp::cli {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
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
        int pin = 0;
        const char *end = name.data() + name.size();
        const auto [next, error] = std::from_chars(name.data() + 1, end, pin);
        if (error == std::errc() && next == end && name[1] != '0') {
            for (const Line &line : kLines) {
                if (line.pin == pin)
                    return &line;
            }
        }
    }
    return nullptr;
}

} // namespace pinlamp::cli
