#include "cli/commands.h"

#include "net/local_addresses.h"
#include "options/command_line.h"

#include <cstdio>

Command AddInterfacesCommand(CLI::App& program) {
    const CLI::App* subcommand =
        program.add_subcommand("interfaces", "list this PC's local IPv4 interface addresses");
    return {subcommand, [] {
                for (const std::string& address : LocalInterfaceAddresses()) {
                    std::puts(address.c_str());
                }
                return kExitOk;
            }};
}
