// How every Quarix program reads its command line: the same help, the same usage errors,
// the same exit statuses.
#pragma once

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

// Call before adding options or subcommands: --help lists every option with its default.
void ConfigureCommandLine(CLI::App& program);

// Reads arguments (UTF-8, without the program name). -1 when the program goes on; otherwise
// the exit status: kExitOk once --help or --version has been printed on out, kExitUsage
// once a usage error has been told on stderr, in one line naming the option and the value,
// followed by a hint to --help.
int ParseCommandLine(CLI::App& program, std::vector<std::string> arguments,
                     std::ostream& out = std::cout);

// Tells a usage error found after parsing as ParseCommandLine tells its own; kExitUsage.
int UsageError(const CLI::App& program, const std::string& message);
