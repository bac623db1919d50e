// Whole numbers as the programs read them, and the option that takes one.
#include "base/parse_integer.h"
#include "options/options.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Covers both ends of the range, the first value past each, signs, blanks, other notations and a
// number too long for 64 bits, which must be refused and not wrap round.
TEST(Options, IntegerMustBeWrittenOutInFullAndInRange) {
    const struct {
        const char* text;
        bool accepted;
        long long value;
    } cases[] = {
        {"0", true, 0},      {"9500", true, 9500}, {"65535", true, 65535},
        {"0009", true, 9},   {"+80", false, 0},    {"-0", false, 0},
        {"65536", false, 0}, {"-1", false, 0},     {"", false, 0},
        {"+", false, 0},     {"-", false, 0},      {" 80", false, 0},
        {"80 ", false, 0},   {"8o", false, 0},     {"0x50", false, 0},
        {"1e3", false, 0},   {"+-5", false, 0},    {"99999999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // -7 lies outside the range, so finding it afterwards shows that a refused text leaves the
        // value untouched.
        long long value = -7;
        EXPECT_EQ(ParseInteger(c.text, 0, 65535, &value), c.accepted) << "'" << c.text << "'";
        EXPECT_EQ(value, c.accepted ? c.value : -7) << "'" << c.text << "'";
    }
    // A '-' only where the range goes below 0, and never a '+'.
    for (const auto& [text, accepted, expected] : {std::tuple{"-5", true, -5LL},
                                                   {"-0", true, 0LL},
                                                   {"+5", false, 0LL},
                                                   {"--5", false, 0LL},
                                                   {"-11", false, 0LL}}) {
        // Starts at 0, which is therefore what the refused texts are expected to leave.
        long long value = 0;
        EXPECT_EQ(ParseInteger(text, -10, 10, &value), accepted) << text;
        EXPECT_EQ(value, expected) << text;
    }
}

// The option's own conversion would read "010" as octal and " 80" as 80; the value it gets
// is the one written.
TEST(Options, WholeNumberOptionTakesTheDecimalAsWritten) {
    const struct {
        const char* text;
        bool accepted;
        uint16_t value;
    } cases[] = {
        {"010", true, 10},  {"0009", true, 9}, {"65535", true, 65535},
        {"+80", false, 0},  {"-0", false, 0},  {" 80", false, 0},
        {"0x50", false, 0}, {"-1", false, 0},  {"65536", false, 0},
    };
    for (const auto& c : cases) {
        // A new program for each case, so nothing from an earlier parse carries over.
        CLI::App program;
        // No case has the value 7, so it marks a port that was never written.
        uint16_t port = 7;
        // The transform works on the text before CLI11 converts it to a number, so "010" ends as
        // 10 and not as octal 8.
        program.add_option("--port", port)->transform(WholeNumber(0, 65535));
        bool accepted = true;
        try {
            // CLI11 takes a vector of arguments in reverse order, so the value stands before the
            // option's name.
            program.parse(std::vector<std::string>{c.text, "--port"});
        } catch (const CLI::ValidationError& error) {
            accepted = false;
            // The message has to quote the text exactly as given, so that the blank in ' 80' can
            // be seen.
            EXPECT_NE(std::string(error.what()).find(std::string("'") + c.text + "'"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_EQ(accepted, c.accepted) << "'" << c.text << "'";
        EXPECT_EQ(port, c.accepted ? c.value : 7) << "'" << c.text << "'";
    }
}

} // namespace
