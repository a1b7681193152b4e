#pragma once

// Runs the tool as a user would, with its arguments, on a virtual PC that
// the test owns and can look into.
#include "acquisition/realtime.h"
#include "system/system.h"
#include "cli/commands/common.h"
#include "cli/formats/sink.h"
#include "homes/virtual/virtual_pc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pinlamp::cli::clitest {

// The real-time mode as the tool finds it in a test: the answer the test
// gives, whatever the machine's privileges; it tells the test when it is left.
class StandInRealtime : public acquisition::RealtimeMode {
public:
    StandInRealtime(acquisition::Realtime answer, std::function<void()> left)
        : RealtimeMode(std::move(answer)), m_left(std::move(left))
    {
    }
    ~StandInRealtime() override { m_left(); }

private:
    std::function<void()> m_left;
};

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    CliTest()
    {
        virtualpc::VirtualPc::configureDemo(pc);
        platform = &pc;
    }

    CliResult run(std::vector<std::string> arguments)
    {
        // The PC is virtual, and the tool is told so as a user would.
        arguments.insert(arguments.begin(), {"pinlamp-cli", "--virtual"});
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        StringSink out;
        StringSink err;
        CliResult result;
        result.status = runCli(static_cast<int>(arguments.size()), argv.data(), out, err,
                               [this](const sys::Options &options, std::string &error)
                                   -> std::unique_ptr<sys::System> {
                                   ++systemsOpened;
                                   lastOptions = options;
                                   if (!openError.empty()) {
                                       error = openError;
                                       return nullptr;
                                   }
                                   return sys::borrowVirtualPc(*platform, pc);
                               },
                               [this] {
                                   ++realtimeEntries;
                                   realtimeEnteredAt = pc.record().size();
                                   return std::make_unique<StandInRealtime>(
                                       realtimeAnswer, [this] { realtimeLeftAt = pc.record().size(); });
                               });
        result.out = out.text();
        result.err = err.text();
        return result;
    }

    static std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

    virtualpc::VirtualPc pc;
    Platform *platform; // the PC, or a test's stand-in in front of it
    int systemsOpened = 0;
    sys::Options lastOptions;
    std::string openError;
    // What the real-time mode answers a verb run with --realtime (entered,
    // unless the test says otherwise); how often it was asked for, and the
    // length of the PC's record when it was entered and when left.
    acquisition::Realtime realtimeAnswer{true, {}, {}};
    int realtimeEntries = 0;
    std::size_t realtimeEnteredAt = 0;
    std::size_t realtimeLeftAt = 0;
};

} // namespace pinlamp::cli::clitest
