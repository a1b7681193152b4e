#include "cli/commands/stop_request.h"

#include <csignal>
#include <iterator>

namespace pinlamp::cli {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(kSignals)];

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

std::atomic<bool> secondStop{false};

void onSignal(int)
{
    if (stopFlag().exchange(true, std::memory_order_relaxed))
        secondStop.store(true, std::memory_order_relaxed);
}

} // namespace

StopRequest::StopRequest()
{
    stopFlag().store(false);
    secondStop.store(false);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Writes to the output go on after a signal, so that the file ends whole.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &previous[i]);
}

StopRequest::~StopRequest()
{
    // After a stop was asked for, more signals of a flood may still come
    // while the program ends: they stay harmless.
    if (requested())
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &previous[i], nullptr);
}

const std::atomic<bool> &StopRequest::flag() const { return stopFlag(); }

const std::atomic<bool> &StopRequest::secondFlag() const { return secondStop; }

void StopRequest::finished() {}

} // namespace pinlamp::cli
