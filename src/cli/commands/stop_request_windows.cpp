#include "cli/commands/stop_request.h"

#include <windows.h>

namespace pinlamp::cli {

namespace {

std::atomic<bool> done{false};
std::atomic<bool> secondStop{false};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (stopFlag().exchange(true, std::memory_order_relaxed))
        secondStop.store(true, std::memory_order_relaxed);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: give the command time to
        // finish its file first.
        for (int waited = 0; waited < 100 && !done.load(); ++waited)
            Sleep(50);
    }
    return TRUE;
}

} // namespace

StopRequest::StopRequest()
{
    stopFlag().store(false);
    secondStop.store(false);
    done.store(false);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopRequest::~StopRequest()
{
    finished();
    // After a stop was asked for, more events may still come while the
    // program ends: they stay harmless.
    if (!requested())
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

const std::atomic<bool> &StopRequest::flag() const { return stopFlag(); }

const std::atomic<bool> &StopRequest::secondFlag() const { return secondStop; }

void StopRequest::finished() { done.store(true); }

} // namespace pinlamp::cli
