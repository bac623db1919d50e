/*
 * Gives CLI11 one style of help and one way to end a parse. ConfigureCommandLine prepares the
 * program, ParseCommandLine turns each outcome into -1 or an exit status, and usage errors go
 * through UsageError, whether found by the parse or by the program afterwards. HelpFormatter is
 * called back by CLI11 while it builds the help text.
 */
#include "options/command_line.h"

#include <algorithm>
#include <cstdio>

namespace {

// "quarix-cli upgrade" for an error in the upgrade subcommand's arguments.
std::string WhereTheErrorIs(const CLI::App& program) {
    std::string where = program.get_name();
    const CLI::App* app = &program;
    while (true) {
        // Without arguments this gives the subcommands chosen on the command line, not those
        // defined. Each round goes one level deeper, until a level has none chosen.
        const std::vector<CLI::App*> chosen = app->get_subcommands();
        if (chosen.empty()) {
            return where;
        }
        app = chosen.back();
        where += " " + app->get_name();
    }
}

// Whether the option takes a value as many times as it is given.
bool Repeated(const CLI::Option* option) {
    // CLI11 gives this huge maximum to options without an upper limit, such as those bound to a
    // vector.
    return option->get_expected_max() >= CLI::detail::expected_max_vector_size;
}

} // namespace

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    if (option->get_positional()) {
        return {}; // its name says it all
    }
    if (!option->get_option_text().empty()) {
        return " " + option->get_option_text();
    }
    // A flag has type size 0: it takes no value, so there is no value name to show.
    if (option->get_type_size() == 0 || option->get_type_name().empty()) {
        return {};
    }
    return " " + option->get_type_name() + (Repeated(option) ? " ..." : "");
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    std::vector<std::string> notes;
    if (option->get_type_size() != 0 && !Repeated(option) && !option->get_default_str().empty()) {
        notes.push_back("default " + option->get_default_str());
    }
    for (const CLI::Option* needed : option->get_needs()) {
        notes.push_back("only with " + needed->get_name());
    }
    std::string description = option->get_description();
    for (size_t i = 0; i < notes.size(); ++i) {
        // The first note opens the bracket and later ones follow a semicolon: "Port" with two
        // notes becomes "Port (default 80; only with --host)".
        description += (i == 0 ? " (" : "; ") + notes[i];
    }
    return notes.empty() ? description : description + ")";
}

void ConfigureCommandLine(CLI::App& program) {
    // Options and subcommands copy these settings when they are added, so any added earlier would
    // keep the old ones.
    program.option_defaults()->always_capture_default();
    program.formatter(std::make_shared<HelpFormatter>());
}

int ParseCommandLine(CLI::App& program, std::vector<std::string> arguments, std::ostream& out) {
    // CLI11 takes the arguments last first.
    std::reverse(arguments.begin(), arguments.end());
    try {
        // CLI11 reports help and version requests as exceptions derived from ParseError, so their
        // handlers must stand before the general one or they would end as usage errors.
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

// Only prints and returns the status; ending the program is left to the caller.
int UsageError(const CLI::App& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n",
                 WhereTheErrorIs(program).c_str(), message.c_str());
    return kExitUsage;
}
