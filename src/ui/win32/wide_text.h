#pragma once

#include "win32api/wide_text.h"

namespace pinlamp::win32view {

// The model speaks UTF-8; the W functions speak UTF-16.
using windowshost::narrow;
using windowshost::widen;

} // namespace pinlamp::win32view
