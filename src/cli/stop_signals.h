#pragma once

#include <atomic>

namespace pinlamp::cli {

// While it lives, Ctrl+C and SIGTERM only raise a flag, so that a running
// command can stop at its next step and put the port back as it found it.
// The handlers it replaced come back when it goes.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    const std::atomic<bool> &flag() const;
    // The signal that raised the flag, 0 if none.
    int signal() const;
    // The exit status a shell gives a program ended by that signal.
    int exitStatus() const { return 128 + signal(); }
};

} // namespace pinlamp::cli
