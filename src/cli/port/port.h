#pragma once

// The port the user chose: the choice itself, the session that opens it, its registers as the
// engines reach them, the watch's sampler, and the list of ports.
// The other folders of the tool include this header, not the ones it gathers.

#include "cli/port/port_choice.h"
#include "cli/port/session.h"
#include "cli/port/session_registers.h"
#include "cli/port/port_sampler.h"
#include "cli/port/port_list.h"
