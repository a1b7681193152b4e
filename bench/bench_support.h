#pragma once

// What several benchmarks share: a record and an output that cost nothing,
// so that what is timed is the sampling; and the machine's load to print
// beside a figure.
#include "cli/formats/sink.h"
#include "cli/formats/trace_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace pinlamp::bench {

class NullSink : public cli::Sink {
public:
    void write(std::string_view) override {}
};

class NullWriter : public cli::TraceWriter {
public:
    void begin(const std::vector<const cli::Line *> &, std::uint32_t) override {}
    void change(std::uint64_t, std::uint32_t, std::uint32_t) override {}
    void unseenBegins(std::uint64_t) override {}
    void unseenEnds(std::uint64_t, std::uint64_t) override {}
    void end(std::uint64_t) override {}
};

// The load averages over 1, 5 and 15 minutes, "?" where the system does
// not say.
inline std::string loadAverage()
{
    char load[64] = "?";
    if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(load, sizeof load, file))
            load[0] = 0;
        std::fclose(file);
        load[std::min<std::size_t>(14, std::strlen(load))] = 0;
    }
    return load;
}

} // namespace pinlamp::bench
