/*
 * Turns SIGINT and SIGTERM into a flag that running code can poll. The flag, the signal's number
 * and the replaced handlers are globals, so only one StopSignals may live at a time.
 */
#include "cli/stop_signals.h"

#include <csignal>

namespace pinlamp::cli {

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the flags are set from a signal handler");

using Handler = void (*)(int);
Handler g_previousInterrupt = SIG_DFL;
Handler g_previousTerminate = SIG_DFL;

extern "C" void raiseStop(int number)
{
    // Number first, so that whoever sees the flag raised also finds which signal did it.
    g_signal.store(number);
    g_stop.store(true);
}

} // namespace

StopSignals::StopSignals()
{
    // Cleared before the handlers go in; done afterwards, this could wipe out a signal just
    // caught.
    g_stop.store(false);
    g_signal.store(0);
    g_previousInterrupt = std::signal(SIGINT, raiseStop);
    g_previousTerminate = std::signal(SIGTERM, raiseStop);
}

StopSignals::~StopSignals()
{
    // SIG_ERR means that the install failed; it is no handler to put back.
    std::signal(SIGINT, g_previousInterrupt == SIG_ERR ? SIG_DFL : g_previousInterrupt);
    std::signal(SIGTERM, g_previousTerminate == SIG_ERR ? SIG_DFL : g_previousTerminate);
}

const std::atomic<bool> &StopSignals::flag() const { return g_stop; }

int StopSignals::signal() const { return g_signal.load(); }

} // namespace pinlamp::cli
