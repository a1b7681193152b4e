#pragma once

#include "platform/linux/kernel.h"

#include <chrono>

namespace pinlamp::linuxhost {

// PPCLAIM sleeps until the port is free. The port is checked for another
// holder first, but one can take it in between; so the claim runs on a
// worker and is waited for at most `limit`. 0 when claimed, -errno when
// refused, -ETIMEDOUT when given up: the worker then owns `fd`, and
// releases and closes it whenever its claim returns.
int claimWithin(Kernel &kernel, int fd, std::chrono::milliseconds limit);

} // namespace pinlamp::linuxhost
