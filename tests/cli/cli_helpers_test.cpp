// The small parsers and printers the commands share.
#include "json_text.h"
#include "options.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The range is that of a port, 0 to 65535, so 65535 and 65536 test its upper edge. The 23-digit
// number does not even fit a long long and must be refused, not wrapped into range.
TEST(CliHelpers, IntegerMustBeWrittenOutInFullAndInRange) {
    const struct {
        const char* text;
        bool accepted;
        long long value;
    } cases[] = {
        {"0", true, 0},
        {"9500", true, 9500},
        {"65535", true, 65535},
        {"+80", true, 80},
        {"0009", true, 9},
        {"65536", false, 0},
        {"-1", false, 0},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {" 80", false, 0},
        {"80 ", false, 0},
        {"8o", false, 0},
        {"0x50", false, 0},
        {"1e3", false, 0},
        {"+-5", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // -7 lies outside the range, so finding it afterwards shows that a refused text left the
        // value untouched.
        long long value = -7;
        EXPECT_EQ(ParseInteger(c.text, 0, 65535, &value), c.accepted) << "'" << c.text << "'";
        EXPECT_EQ(value, c.accepted ? c.value : -7) << "'" << c.text << "'";
    }
    // A minus sign is refused above only because of the range; with a lower limit of -10, "-5" is
    // accepted.
    long long value = 0;
    EXPECT_TRUE(ParseInteger("-5", -10, 10, &value));
    EXPECT_EQ(value, -5);
}

// The option's own conversion would read "010" as octal and " 80" as 80; the value it gets
// is the one written.
TEST(CliHelpers, WholeNumberOptionTakesTheDecimalAsWritten) {
    const struct {
        const char* text;
        bool accepted;
        uint16_t value;
    } cases[] = {
        {"010", true, 10}, {"0009", true, 9},  {"+80", true, 80}, {"65535", true, 65535},
        {" 80", false, 0}, {"0x50", false, 0}, {"-1", false, 0},  {"65536", false, 0},
    };
    for (const auto& c : cases) {
        CLI::App program;
        uint16_t port = 7;
        program.add_option("--port", port)->transform(WholeNumber(0, 65535));
        bool accepted = true;
        try {
            // CLI11 takes a vector of arguments in reverse order, so this is the command line
            // --port TEXT.
            program.parse(std::vector<std::string>{c.text, "--port"});
        } catch (const CLI::ValidationError& error) {
            accepted = false;
            // The message has to quote the text as written, blanks included: for " 80" it contains
            // "' 80'".
            EXPECT_NE(std::string(error.what()).find(std::string("'") + c.text + "'"),
                      std::string::npos)
                << error.what();
        }
        EXPECT_EQ(accepted, c.accepted) << "'" << c.text << "'";
        // The 7 set before parsing must survive a refusal; "010" must give 10, where octal would
        // give 8.
        EXPECT_EQ(port, c.accepted ? c.value : 7) << "'" << c.text << "'";
    }
}

// Each text is wrapped in an array of one, so the expected JSON has brackets around the string.
// The text with a NUL is built with its length, 9, since a plain literal would end at "nul". A
// sequence cut short by the end gives one U+FFFD for its two bytes, while the surrogate's three
// bytes give three.
TEST(CliHelpers, JsonTextIsOneLineOfValidJson) {
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"plain", R"(["plain"])"},
        {"say \"hi\"", R"(["say \"hi\""])"},
        {"C:\\fw\\a.bin", R"(["C:\\fw\\a.bin"])"},
        {"line\nnext\ttab\r", R"(["line\nnext\ttab\r"])"},
        {std::string("nul\0bell\x07", 9), R"(["nul\u0000bell\u0007"])"},
        {"\x1b[2J", R"(["\u001b[2J"])"},
        {"\xE5\x9B\xBA\xE4\xBB\xB6", "[\"\xE5\x9B\xBA\xE4\xBB\xB6\"]"}, // UTF-8 stays as it is
        // Each byte that starts no well-formed sequence becomes U+FFFD.
        {"boot\xff", "[\"boot\xEF\xBF\xBD\"]"},
        {"\xC3(", "[\"\xEF\xBF\xBD(\"]"},
        {"\xE5\x9B", "[\"\xEF\xBF\xBD\"]"},
        {"\xED\xA0\x80", "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]"}, // a UTF-16 surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonText(nlohmann::ordered_json::array({c.text})), c.json);
    }
    // Keys keep the order they were written in.
    EXPECT_EQ(JsonText({{"outcome", "failed"}, {"bytes_sent", 0}, {"status", 7u}}),
              R"({"outcome":"failed","bytes_sent":0,"status":7})");
}

} // namespace
