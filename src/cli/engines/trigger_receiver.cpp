/*
 * Runs one loop that reads a port's data register into a code detector and, between reads, makes
 * the sender's due writes. Sending and sampling share the loop, so the samples' own time stamps
 * decide when a write is due and when the tail after the last one is over.
 */
#include "cli/engines/trigger_receiver.h"

#include <algorithm>

namespace pinlamp::cli {

namespace {

// After the sender's last write, the record runs on for this, and for
// twice the settle time, so that the last 0 is seen to last.
constexpr std::int64_t kTailMicros = 2000;

} // namespace

ReceiveResult receiveCodes(ports::Port &port, CodeDetector &detector, const ReceiveLimits &limits,
                           const std::atomic<bool> &stop, CodeSender *sender)
{
    ReceiveResult result;
    acquisition::Limits taken;
    taken.durationMicros = limits.durationMicros;
    taken.intervalMicros = limits.intervalMicros;
    taken.realtime = limits.realtime;
    acquisition::Acquisition acquisition(port, acquisition::kData, taken, stop);
    result.resolutionMicros = acquisition.resolution();
    // Stays empty without a sender, which keeps the loop from ever calling send on a null pointer.
    std::optional<std::int64_t> due = sender ? sender->nextDue() : std::nullopt;
    std::optional<std::int64_t> senderDone;
    // Makes the writes that are due by `now`; false when one failed.
    const auto send = [&](std::int64_t now) {
        // Catches up on every write already due by the same stamp, since one fire makes a single
        // write or skip.
        while (due && now >= *due) {
            if (!sender->fire()) {
                result.senderFailed = true;
                return false;
            }
            due = sender->nextDue();
            if (!due)
                senderDone = now;
        }
        // Moves the wake-up to the next write, or clears it once the plan is done.
        acquisition.wakeAt(due);
        return true;
    };
    if (sender) {
        // Lets writes fall due during a sleep between samples, not just after a sample.
        acquisition.whileAsleep(send);
        acquisition.wakeAt(due);
    }
    acquisition::Sample sample;
    while (acquisition.next(sample)) {
        detector.add(sample.edgeFrom, sample.before, sample.after, sample.data);
        if (limits.codes && detector.endedCodes() >= *limits.codes)
            break;
        // With a settle time of 500, the record runs on until 2000 + 2 * 500 = 3000 microseconds
        // after the last write.
        if (senderDone && sample.after - *senderDone >= kTailMicros + 2 * detector.settleMicros())
            break;
        if (due && !send(sample.after))
            break;
    }
    acquisition.finish();
    result.portFailed = acquisition.end() == acquisition::End::PortFailed;
    result.stopped = acquisition.end() == acquisition::End::Stopped;
    std::optional<acquisition::Span> tail;
    const std::int64_t end = acquisition.close(tail);
    detector.finish();
    // Counts from the detector's first sample, so without samples it is 0.
    result.elapsedMicros = acquisition.samples() ? end - detector.firstMicros() : 0;
    result.unseen = acquisition.unseen();
    return result;
}

} // namespace pinlamp::cli
