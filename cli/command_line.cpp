/*
 * Builds the parser, lets each subcommand add itself and hand back a Command, then runs the one
 * that was parsed, with the socket library started before it and stopped after it.
 */
#include "cli/command_line.h"

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/report_output.h"
#include "net/socket_api.h"
#include "options/command_line.h"

#include <sstream>

int RunQuarixCli(const std::vector<std::string>& arguments) {
    CLI::App program("Finds Quarix devices on the local network and loads firmware into them.",
                     "quarix-cli");
    ConfigureCommandLine(program);
    program.set_version_flag("--version", "quarix-cli " QUARIX_VERSION);
    // No subcommand at all is let through here, so that the usage error at the end can name the
    // choices.
    program.require_subcommand(0, 1);
    program.footer(ExitStatusFooter());
    const Command commands[] = {
        AddInterfacesCommand(program), AddSearchCommand(program), AddUpgradeCommand(program),
        AddVerifyCommand(program),     AddKeysCommand(program),   AddOutcomesCommand(program),
    };
    std::ostringstream help; // --help's or --version's text, printed as the report is
    // A status of 0 or more ends the run here, before any command; a negative one means that the
    // command line was read and a command may run.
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
    return UsageError(program,
                      "a command is needed: interfaces, search, upgrade, verify, keys or outcomes");
}
