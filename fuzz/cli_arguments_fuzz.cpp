// Feeds any words to pinlamp-cli's argument reading, one word a line, as a
// shell would pass them. The system it opens is none, so that whatever the
// words, nothing runs: every path through the options, the commands' values
// and the usage is reached, and none may crash or hang.
#include "cli/commands/common.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> words{"pinlamp-cli"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    std::vector<char *> argv;
    for (std::string &each : words)
        argv.push_back(each.data());
    argv.push_back(nullptr);

    pinlamp::cli::StringSink out;
    pinlamp::cli::StringSink err;
    const int status = pinlamp::cli::runCli(
        static_cast<int>(words.size()), argv.data(), out, err,
        [](const pinlamp::sys::Options &, std::string &error) {
            error = "no system here";
            return std::unique_ptr<pinlamp::sys::System>();
        });
    // Help and version are the only ways to succeed without a system.
    if (status != 0 && status != 2)
        __builtin_trap();
    return 0;
}
