#pragma once

// The tool's output: the streams it writes to, the line names, the watch's trace formats, the
// record file, JSON and the words for counts and durations.
// The other folders of the tool include this header, not the ones it gathers.
// json_text.h, which brings the JSON library, is included alone where JSON is made.

#include "cli/formats/sink.h"
#include "cli/formats/lines.h"
#include "cli/formats/column.h"
#include "cli/formats/counted.h"
#include "cli/formats/interval.h"
#include "cli/formats/trace_writer.h"
#include "cli/formats/record_file.h"
