#include "cli/engines/trigger_receiver.h"

#include <algorithm>

namespace pinlamp::cli {

namespace {

// After the sender's last write, the record runs on for this, and for
// twice the settle time, so that the last 0 is seen to last.
constexpr std::int64_t kTailMicros = 2000;

} // namespace

ReceiveResult receiveCodes(DataSampler &sampler, CodeDetector &detector,
                           const ReceiveLimits &limits, const std::atomic<bool> &stop,
                           const ReceiveWait &wait, CodeSender *sender)
{
    ReceiveResult result;
    std::uint8_t value = 0;
    std::int64_t now = 0;
    if (!sampler.sample(value, now)) {
        result.portFailed = true;
        return result;
    }
    const std::int64_t start = now;
    detector.add(now, value);
    const std::int64_t deadline =
        limits.durationMicros ? start + *limits.durationMicros : INT64_MAX;
    std::optional<std::int64_t> due = sender ? sender->nextDue() : std::nullopt;
    std::optional<std::int64_t> senderDone;
    std::int64_t next = start;
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) {
            result.stopped = true;
            break;
        }
        if (due && now >= *due) {
            if (!sender->fire()) {
                result.senderFailed = true;
                break;
            }
            due = sender->nextDue();
            if (!due)
                senderDone = now;
        }
        if (limits.intervalMicros) {
            next += limits.intervalMicros;
            if (next < now)
                next = now; // ticks already past are skipped
            const std::int64_t until = due ? std::min(next, *due) : next;
            if (until >= deadline || !wait(until)) {
                result.stopped = until < deadline;
                break;
            }
        }
        std::int64_t at = 0;
        if (!sampler.sample(value, at)) [[unlikely]] {
            result.portFailed = true;
            break;
        }
        if (at >= deadline)
            break;
        now = at;
        detector.add(now, value);
        if (limits.codes && detector.endedCodes() >= *limits.codes)
            break;
        if (senderDone && now - *senderDone >= kTailMicros + 2 * detector.settleMicros())
            break;
    }
    detector.finish();
    result.elapsedMicros = now - start;
    return result;
}

} // namespace pinlamp::cli
