// The help's option lines, as the manual pages are made from them: an option and its value's
// name, then what it does with its default and what it needs in words.
#include "options/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The help line that starts with start, or empty.
std::string HelpLine(const std::string& help, const std::string& start) {
    // The newline ties the match to the start of a line, so an option named inside a description
    // is not found.
    size_t at = help.find("\n" + start);
    if (at == std::string::npos) {
        return {};
    }
    ++at;
    // On a last line without a newline find gives npos, and the oversized length makes substr take
    // the rest.
    return help.substr(at, help.find('\n', at) - at);
}

// Builds a small program with one option of each kind and splits its help lines into name and
// description.
TEST(Help, OptionLinesShowTheValueNameAloneAndTheDefaultInWords) {
    CLI::App program("test", "test");
    ConfigureCommandLine(program);
    // The starting values are what the help shows as defaults; the empty strings and the empty
    // list show none.
    int port = 9500;
    std::string search;
    int quiet = 2000;
    std::string address;
    std::vector<std::string> files;
    bool json = false;
    program.add_option("--port", port, "the port")->type_name("N");
    CLI::Option* searched = program.add_option("--search", search, "search")->type_name("ADDR");
    program.add_option("--quiet-ms", quiet, "quiet time")->type_name("MS")->needs(searched);
    program.add_flag("--json", json, "as JSON");
    program.add_option("ADDRESS", address, "the address")->required();
    program.add_option("FILES", files, "the files");
    const std::string help = program.help();

    const struct {
        const char* start;
        const char* name;
        const char* description;
    } lines[] = {
        {"  --port", "  --port N", "the port (default 9500)"},
        {"  --search", "  --search ADDR", "search"},
        {"  --quiet-ms", "  --quiet-ms MS", "quiet time (default 2000; only with --search)"},
        {"  --json", "  --json", "as JSON"},
        {"  ADDRESS", "  ADDRESS", "the address"},
        {"  FILES", "  FILES", "the files"},
    };
    for (const auto& line : lines) {
        const std::string text = HelpLine(help, line.start);
        ASSERT_FALSE(text.empty()) << line.start << " in\n" << help;
        // Starting at 2 skips the indent. The name part holds single blanks only, as in "  --port
        // N", so the next double blank is the gap between the columns.
        const size_t gap = text.find("  ", 2);
        ASSERT_NE(gap, std::string::npos) << text;
        EXPECT_EQ(text.substr(0, gap), line.name) << text;
        // Skips the padding whatever its width, so the test does not depend on the column
        // position.
        EXPECT_EQ(text.substr(text.find_first_not_of(' ', gap)), line.description) << text;
    }
    // Pieces of CLI11's own notation for defaults, types and requirements; the whole help is
    // searched, not just the lines above.
    for (const char* notation : {"=", "REQUIRED", "TEXT", "[]", "Needs:"}) {
        EXPECT_EQ(help.find(notation), std::string::npos) << notation << " in\n" << help;
    }
}

} // namespace
