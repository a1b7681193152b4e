#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace pinlamp::cli {

// One cell of a table the tool prints: `text` filled with spaces to `width`,
// and at least `gap` spaces after it however long it is.
inline std::string column(std::string text, std::size_t width, std::size_t gap)
{
    text.resize(std::max(width, text.size() + gap), ' ');
    return text;
}

} // namespace pinlamp::cli
