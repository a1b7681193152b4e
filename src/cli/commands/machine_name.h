#pragma once

#include <string>

namespace pinlamp::cli {

// The system a program runs on, as a report of figures names it: "Linux
// 6.1.0-13-amd64 (x86_64)", "Windows"; "this machine" when the system will
// not say (the build picks machine_name_posix.cpp or
// machine_name_windows.cpp).
std::string machineName();

} // namespace pinlamp::cli
