#pragma once

#include <cstdint>
#include <string>

namespace pinlamp::cli {

// A count with its noun: "1 change", "3 changes" (`many` when the plural is
// not the noun with an s).
inline std::string counted(std::uint64_t count, const std::string &one,
                           const std::string &many = {})
{
    return std::to_string(count) + " " + (count == 1 ? one : many.empty() ? one + "s" : many);
}

} // namespace pinlamp::cli
