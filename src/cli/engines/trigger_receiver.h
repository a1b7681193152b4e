#pragma once

#include "cli/engines/trigger_codes.h"
#include "cli/engines/trigger_sender.h"
#include "acquisition/acquisition.h"
#include "ports/port.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace pinlamp::cli {

struct ReceiveLimits {
    std::optional<std::int64_t> durationMicros;
    std::optional<std::uint64_t> codes; // stop once this many have ended
    std::int64_t intervalMicros = 0;    // 0: as fast as the port allows
    bool realtime = false;              // the thread is in the real-time mode
};

struct ReceiveResult {
    bool portFailed = false;
    bool senderFailed = false;
    bool stopped = false; // by the stop flag
    std::int64_t elapsedMicros = 0;
    // The spans in which the port went unread for longer than the
    // resolution, timed on the port's clock.
    acquisition::UnseenSummary unseen;
    std::int64_t resolutionMicros = 0;
};

// Samples the data register of `port` into the detector until a limit,
// the stop flag, a failure, or, with a sender, a while after its last
// write: long enough for the last code's end to settle. Between two
// samples it makes the sender's writes that are due. The detector is
// finished whatever the end.
ReceiveResult receiveCodes(ports::Port &port, CodeDetector &detector, const ReceiveLimits &limits,
                           const std::atomic<bool> &stop, CodeSender *sender = nullptr);

} // namespace pinlamp::cli
