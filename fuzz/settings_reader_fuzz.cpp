// Feeds any bytes to the reader of the settings file, as start-up reads it.
#include "tester/text_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string scratchFile()
{
    // The process id keeps fuzzers that run side by side from writing over each other's file.
    return "/tmp/pinlamp-fuzz-" + std::to_string(getpid()) + ".txt";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The name is made once per process; each input truncates and refills the same file.
    static const std::string path = scratchFile();
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    pinlamp::TextFile file;
    file.assign(path);
    file.reset();
    const std::string first = file.readLine(10);
    file.close();
    // A line may hold at most the 10 characters asked for, and no line ending or 0x1A.
    if (first.size() > 10 || first.find('\n') != std::string::npos ||
        first.find('\r') != std::string::npos || first.find('\x1A') != std::string::npos)
        std::abort();
    return 0;
}
