#pragma once

// What the tool runs on a port's registers, knowing nothing of how the port was chosen or opened:
// the loopback self-test and its verdicts and report, the signal generators and their deadlines
// and timing, and the watch loop.
// The other folders of the tool include this header, not the ones it gathers.

#include "cli/engines/port_restorer.h"
#include "cli/engines/plug_wiring.h"
#include "cli/engines/loop_verdict.h"
#include "cli/engines/selftest.h"
#include "cli/engines/selftest_report.h"
#include "cli/engines/deadline_waiter.h"
#include "cli/engines/timing_stats.h"
#include "cli/engines/generators.h"
#include "cli/engines/watch_loop.h"
