// pinlamp-cli: the port from a shell.
#include "app/standard_streams.h"
#include "app/system.h"
#include "cli/commands/commands.h"
#include "cli/formats/formats.h"

#include <csignal>

int main(int argc, char *argv[])
{
    pinlamp::app::openClosedStandardStreams();
#ifdef SIGPIPE
    // A reader that goes away is a failed write, said as such.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    using namespace pinlamp;
    return cli::runCli(argc, argv, cli::FileSink::standardOutput(), cli::FileSink::standardError(),
                       [](const app::CommonOptions &options, std::string &error) {
                           return app::openSystem(options, error);
                       });
}
