#include "options/command_line.h"

#include <algorithm>
#include <cstdio>

namespace {

// "quarix-cli upgrade" for an error in the upgrade subcommand's arguments.
std::string WhereTheErrorIs(const CLI::App& program) {
    std::string where = program.get_name();
    const CLI::App* app = &program;
    while (true) {
        const std::vector<CLI::App*> chosen = app->get_subcommands();
        if (chosen.empty()) {
            return where;
        }
        app = chosen.back();
        where += " " + app->get_name();
    }
}

} // namespace

void ConfigureCommandLine(CLI::App& program) {
    program.option_defaults()->always_capture_default();
}

int ParseCommandLine(CLI::App& program, std::vector<std::string> arguments, std::ostream& out) {
    // CLI11 takes the arguments last first.
    std::reverse(arguments.begin(), arguments.end());
    try {
        program.parse(arguments);
    } catch (const CLI::CallForHelp& help) {
        return program.exit(help, out);
    } catch (const CLI::CallForVersion& version) {
        return program.exit(version, out);
    } catch (const CLI::ParseError& error) {
        return UsageError(program, error.what());
    }
    return -1;
}

int UsageError(const CLI::App& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n",
                 WhereTheErrorIs(program).c_str(), message.c_str());
    return kExitUsage;
}
