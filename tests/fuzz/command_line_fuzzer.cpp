// Any text as the value of the programs' options, and any argument vector: a value is taken
// exactly when the option's own check takes it, and then as that check read it (a whole number
// as ParseInteger reads it, never as octal); every other value is a usage error, and the
// program never goes on with a value out of its range.
#include "base/parse_integer.h"
#include "options/command_line.h"
#include "options/options.h"
#include "tests/fuzz/require.h"

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long long kMinCount = -5;
constexpr long long kMaxCount = 1000000;

bool IsMode(const std::string& text) {
    return text == "fast" || text == "safe";
}

// A program with one option of each kind the programs use.
struct Program {
    CLI::App app{"fuzzed program", "fuzzed"};
    int port = 9500;
    long long count = 0;
    std::string name = "unset";
    std::string mode = "safe";
    std::vector<std::string> files;

    Program() {
        ConfigureCommandLine(app);
        AddWholeNumber(app, "--port", port, 1, 65535, "N", "a port");
        AddWholeNumber(app, "--count", count, kMinCount, kMaxCount, "N", "a count");
        app.add_option("--name", name, "a name")->check(NotEmpty());
        app.add_option("--mode", mode, "a mode")->check(Accepted(IsMode, "fast or safe"));
        app.add_option("files", files, "files");
    }

    int Parse(std::vector<std::string> arguments) {
        std::ostringstream out;
        return ParseCommandLine(app, std::move(arguments), out);
    }
};

// Whether every value the program went on with is one its options take.
bool InRange(const Program& program) {
    return program.port >= 1 && program.port <= 65535 && program.count >= kMinCount &&
           program.count <= kMaxCount && !program.name.empty() && IsMode(program.mode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The text as the value of each option.
    {
        Program program;
        long long value = 0;
        const bool number = ParseInteger(text, 1, 65535, &value);
        Require((program.Parse({"--port=" + text}) == -1) == number);
        Require(!number || program.port == value);
    }
    {
        Program program;
        long long value = 0;
        const bool number = ParseInteger(text, kMinCount, kMaxCount, &value);
        Require((program.Parse({"--count=" + text}) == -1) == number);
        Require(!number || program.count == value);
    }
    {
        Program program;
        Require((program.Parse({"--name=" + text}) == -1) == !text.empty());
        Require(text.empty() || program.name == text);
    }
    {
        Program program;
        Require((program.Parse({"--mode=" + text}) == -1) == IsMode(text));
    }

    // The text as a whole command line, one argument per NUL-separated part.
    std::vector<std::string> arguments;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\0', start), text.size());
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    Program program;
    const int status = program.Parse(arguments);
    Require(status == -1 || status == kExitOk || status == kExitUsage);
    Require(status != -1 || InRange(program));
    return 0;
}
