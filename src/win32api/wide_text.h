#pragma once

#include <string>
#include <string_view>

namespace pinlamp::windowshost {

// Our text is UTF-8; the W functions speak UTF-16.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

} // namespace pinlamp::windowshost
