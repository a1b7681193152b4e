// pinlamp-cli: the port from a shell.
#include "app/standard_streams.h"
#include "app/system.h"
#include "cli/commands/commands.h"
#include "cli/formats/formats.h"

// The standard streams and write signals are dealt with before the output sinks are requested. The
// system is opened through a callback, so runCli decides when, using the options it passes.
int main(int argc, char *argv[])
{
    pinlamp::app::openClosedStandardStreams();
    pinlamp::app::ignoreWriteSignals();
    using namespace pinlamp;
    return cli::runCli(argc, argv, cli::FileSink::standardOutput(), cli::FileSink::standardError(),
                       [](const app::CommonOptions &options, std::string &error) {
                           return app::openSystem(options, error);
                       });
}
