#pragma once

// Runs the tool as a user would, with its arguments, on a virtual PC that
// the test owns and can look into.
#include "app/system.h"
#include "cli/commands/cli.h"
#include "cli/formats/sink.h"
#include "platform/virtual/virtual_pc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pinlamp::cli::clitest {

// A system whose platform is a PC that outlives it.
class BorrowedSystem : public app::System {
public:
    BorrowedSystem(Platform &platform, Shell &shell) : m_platform(platform), m_shell(shell) {}
    Platform &platform() override { return m_platform; }
    Shell &shell() override { return m_shell; }

private:
    Platform &m_platform;
    Shell &m_shell;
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
                               [this](const app::CommonOptions &options, std::string &error)
                                   -> std::unique_ptr<app::System> {
                                   ++systemsOpened;
                                   lastOptions = options;
                                   if (!openError.empty()) {
                                       error = openError;
                                       return nullptr;
                                   }
                                   // What the real choice refuses, refused here too.
                                   if (!options.ports.empty() && !app::openSystem(options, error))
                                       return nullptr;
                                   return std::make_unique<BorrowedSystem>(*platform, pc);
                               });
        result.out = out.text();
        result.err = err.text();
        return result;
    }

    static std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

    virtualpc::VirtualPc pc;
    Platform *platform; // the PC, or a test's stand-in in front of it
    int systemsOpened = 0;
    app::CommonOptions lastOptions;
    std::string openError;
};

} // namespace pinlamp::cli::clitest
