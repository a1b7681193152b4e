// pinlamp-cli: the port from a shell.
#include "system/standard_streams.h"
#include "system/system.h"
#include "cli/commands/common.h"
#include "cli/formats/sink.h"

// Runs the command-line tool: settles the standard streams and write signals first, then hands
// runCli() the arguments, both output sinks and a callback that opens the system.
int main(int argc, char *argv[])
{
    pinlamp::sys::openClosedStandardStreams();
    pinlamp::sys::ignoreWriteSignals();
    using namespace pinlamp;
    return cli::runCli(argc, argv, cli::FileSink::standardOutput(), cli::FileSink::standardError(),
                       [](const sys::Options &options, std::string &error) {
                           return sys::openSystem(options, error);
                       });
}
