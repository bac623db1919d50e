// The option table of quarix-cli upgrade as the command line reads it: every row fills its
// field within its range, refuses a value outside it, needs what it says it needs, and shows
// its range and its field's default in the help.
#include "cli/upgrade_options.h"
#include "options/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

// The request an upgrade command line makes, or the usage error's status.
struct Parsed {
    int status; // -1: read
    UpgradeRequest request;
};

// Each call builds its own command and default request, so nothing carries over from one parse to
// the next. The options are bound to parsed.request before the arguments are read, and a caller
// looks at the request only once status is -1.
Parsed Parse(const std::vector<std::string>& arguments) {
    CLI::App command("upgrade", "upgrade");
    ConfigureCommandLine(command);
    Parsed parsed{-1, {}};
    AddUpgradeOptions(command, parsed.request);
    parsed.status = ParseCommandLine(command, arguments);
    return parsed;
}

// What the field of option holds in request, as text.
std::string FieldText(const UpgradeOption& option, const UpgradeRequest& request) {
    // The visit hands over a pointer to a member, and request.*field reads that member whatever
    // its type.
    return std::visit(
        [&](auto field) -> std::string {
            const auto& value = request.*field;
            using Value = std::remove_cvref_t<decltype(value)>;
            // The branches are if constexpr because std::to_string does not compile for a string.
            // The bool test keeps a flag from falling through to std::to_string, which would give
            // "1" where the test expects "true".
            if constexpr (std::is_same_v<Value, bool>) {
                return value ? "true" : "false";
            } else if constexpr (std::is_same_v<Value, std::string>) {
                return value;
            } else {
                return std::to_string(value);
            }
        },
        option.field);
}

// A value each text check takes.
std::string GoodText(TextCheck check) {
    switch (check) {
    case TextCheck::NotEmpty:
        return "rack7.txt";
    case TextCheck::Sha256:
        // A SHA-256 digest is 32 bytes, so 64 hex digits.
        return std::string(64, 'a');
    case TextCheck::LocalAddress:
        return "127.0.0.1";
    }
    return {};
}

// A value the option takes.
std::string GoodValue(const UpgradeOption& option) {
    if (const auto* number = std::get_if<WholeNumberOption>(&option.kind)) {
        return std::to_string(number->max);
    }
    // std::get throws for a kind that is neither a number nor a text, so this is for options that
    // take a value; Given asks only when valueName is set.
    return GoodText(std::get<TextOption>(option.kind).check);
}

// The arguments that give option value, with what it needs.
std::vector<std::string> Given(const UpgradeOption& option, const std::string& value) {
    // The option and its value come first and what it needs after them. The test below relies on
    // this order when it cuts the list short.
    std::vector<std::string> arguments{option.name};
    if (option.valueName != nullptr) {
        arguments.push_back(value);
    }
    if (option.needs != nullptr) {
        for (const UpgradeOption& needed : UpgradeOptions()) {
            // needs is a C string; the std::string makes this a comparison of characters, not of
            // pointers. Only the named option is added, not what that one may need in turn.
            if (std::string(needed.name) == option.needs) {
                arguments.push_back(needed.name);
                if (needed.valueName != nullptr) {
                    arguments.push_back(GoodValue(needed));
                }
            }
        }
    }
    return arguments;
}

// A failed ASSERT ends the whole test at that row, while a failed EXPECT lets the remaining rows
// run.
TEST(UpgradeOptions, EachFillsItsFieldWithinItsRangeAndRefusesOutside) {
    for (const UpgradeOption& option : UpgradeOptions()) {
        SCOPED_TRACE(option.name);
        if (const auto* number = std::get_if<WholeNumberOption>(&option.kind)) {
            for (const long long value : {number->min, number->max}) {
                const Parsed parsed = Parse(Given(option, std::to_string(value)));
                ASSERT_EQ(parsed.status, -1) << value;
                EXPECT_EQ(FieldText(option, parsed.request), std::to_string(value));
            }
            // One step beyond each end: a row of 1 to 10 would take 1 and 10 and refuse 0 and 11.
            for (const long long value : {number->min - 1, number->max + 1}) {
                EXPECT_EQ(Parse(Given(option, std::to_string(value))).status, kExitUsage) << value;
            }
        } else if (const auto* text = std::get_if<TextOption>(&option.kind)) {
            const std::string good = GoodText(text->check);
            const Parsed parsed = Parse(Given(option, good));
            ASSERT_EQ(parsed.status, -1);
            EXPECT_EQ(FieldText(option, parsed.request), good);
            EXPECT_EQ(Parse(Given(option, "")).status, kExitUsage);
        } else {
            // Given leaves the empty value out when the row has no valueName, so a flag stands
            // alone.
            const Parsed parsed = Parse(Given(option, ""));
            ASSERT_EQ(parsed.status, -1);
            EXPECT_EQ(FieldText(option, parsed.request), "true");
        }
        if (option.needs != nullptr) {
            std::vector<std::string> alone = Given(option, "1");
            // Keeps the option and its value, or just the flag, and drops what Given appended:
            // {name, "1", needed, its value} becomes {name, "1"}.
            alone.resize(option.valueName != nullptr ? 2 : 1);
            EXPECT_EQ(Parse(alone).status, kExitUsage) << "without " << option.needs;
        }
    }
}

TEST(UpgradeOptions, HelpShowsEachRowsRangeAndTheFieldsDefault) {
    CLI::App command("upgrade", "upgrade");
    ConfigureCommandLine(command);
    UpgradeRequest request;
    AddUpgradeOptions(command, request);
    const std::string help = command.help();
    // A second request that no command is bound to, so it holds the plain defaults.
    const UpgradeRequest defaults;
    for (const UpgradeOption& option : UpgradeOptions()) {
        SCOPED_TRACE(option.name);
        // The line break and two spaces tie the match to the start of a help row, so a mention of
        // the option inside another row's text is not taken for it.
        std::string start = std::string("\n  ") + option.name;
        if (option.valueName != nullptr) {
            start += std::string(" ") + option.valueName + " ";
        }
        const size_t at = help.find(start);
        ASSERT_NE(at, std::string::npos) << help;
        // at is the line break before the row. With at 10 and the next break at 50, this takes the
        // 39 characters from 11 to 49. On the last line find gives npos, and substr stops at the
        // end of the text.
        const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(option.help), std::string::npos) << line;
        if (const auto* number = std::get_if<WholeNumberOption>(&option.kind)) {
            EXPECT_NE(line.find(RangeText(*number)), std::string::npos) << line;
        }
        const std::string fallback = DefaultText(option, defaults);
        // An empty text means the field has no default to show.
        if (!fallback.empty()) {
            EXPECT_NE(line.find("default " + fallback), std::string::npos) << line;
        }
    }
}

} // namespace
