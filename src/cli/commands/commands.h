#pragma once

// The tool's verbs, their table, and what they share: the argument words, durations, generator
// runs and stop requests; and the entry point over them.
// The other folders of the tool include this header, not the ones it gathers.

#include "cli/commands/numbers.h"
#include "cli/commands/command.h"
#include "cli/commands/cli.h"
#include "cli/commands/duration.h"
#include "cli/commands/generator_run.h"
#include "cli/commands/stop_request.h"
