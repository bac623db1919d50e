#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/open_files.h"
#include "net/socket_api.h"
#include "options/command_line.h"

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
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
    if (int status = ParseCommandLine(program, Utf8Arguments(argc, argv)); status >= 0) {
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
