// The subcommands of quarix-cli. Each adds itself, with its options, to the program's command
// line and hands back what runs it once the command line has been read.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

struct Command {
    const CLI::App* subcommand; // parsed() once the command line chose it
    std::function<int()> run;   // the process exit status
};

Command AddInterfacesCommand(CLI::App& program);
Command AddSearchCommand(CLI::App& program);
Command AddUpgradeCommand(CLI::App& program);
Command AddOutcomesCommand(CLI::App& program);
Command AddVerifyCommand(CLI::App& program);
Command AddKeysCommand(CLI::App& program);
