#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/open_files.h"
#include "cli/report_output.h"
#include "cli/standard_streams.h"
#include "net/socket_api.h"
#include "options/command_line.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

int Run(const std::vector<std::string>& arguments) {
    CLI::App program("Finds Quarix devices on the local network and loads firmware into them.",
                     "quarix-cli");
    ConfigureCommandLine(program);
    program.set_version_flag("--version", "quarix-cli " QUARIX_VERSION);
    program.require_subcommand(0, 1);
    program.footer(ExitStatusFooter());
    const Command commands[] = {
        AddInterfacesCommand(program),
        AddSearchCommand(program),
        AddUpgradeCommand(program),
    };
    std::ostringstream help; // --help's or --version's text, printed as the report is
    if (int status = ParseCommandLine(program, arguments, help); status >= 0) {
        PrintText(stdout, help.str());
        return status;
    }
    for (const Command& command : commands) {
        if (command.subcommand->parsed()) {
            StartSocketLibrary();
            const int status = command.run();
            StopSocketLibrary();
            return status;
        }
    }
    return UsageError(program, "a command is needed: interfaces, search or upgrade");
}

} // namespace

int main(int argc, char** argv) {
    PrepareStandardStreams();
    RaiseOpenFileLimit();
    return StatusAfterReport(Run(Utf8Arguments(argc, argv)));
}
