// How every Quarix program reads its command line: the same help, the same usage errors,
// the same exit statuses.
#pragma once

#include "base/exit_statuses.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

// Help lines as a manual page shows them: an option, then its value's name, then what it does,
// its default and the option it is taken with, in words; none of the option library's own
// notation (`=DEFAULT`, `REQUIRED`, `Needs:`, a positional's kind).
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
};

// Call before adding options or subcommands: --help lists every option with its default, in
// HelpFormatter's lines.
void ConfigureCommandLine(CLI::App& program);

// Reads arguments (UTF-8, without the program name). -1 when the program goes on; otherwise
// the exit status: kExitOk once --help or --version has been printed on out, kExitUsage
// once a usage error has been told on stderr, in one line naming the option and the value,
// followed by a hint to --help.
int ParseCommandLine(CLI::App& program, std::vector<std::string> arguments,
                     std::ostream& out = std::cout);

// Tells a usage error found after parsing as ParseCommandLine tells its own; kExitUsage.
int UsageError(const CLI::App& program, const std::string& message);
