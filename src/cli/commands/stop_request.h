#pragma once

#include "cli/formats/sink.h"

#include <atomic>

namespace pinlamp::cli {

// Ctrl+C, SIGTERM and SIGHUP (on Windows: Ctrl+C, Ctrl+Break and closing
// the console) ask a long command to end, so that it can finish its file.
// While one of these lives, the signals set the flag instead of ending the
// program; any number of them does no more than the first.
class StopRequest {
public:
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest &) = delete;
    StopRequest &operator=(const StopRequest &) = delete;

    const std::atomic<bool> &flag() const;
    bool requested() const { return flag().load(std::memory_order_relaxed); }
    // Set by the stop after the first: what a command does after a stop
    // ended its first stage (the match after a record) ends at the next.
    const std::atomic<bool> &secondFlag() const;
    // Tells a console that is closing that the command has finished.
    void finished();
};

} // namespace pinlamp::cli
