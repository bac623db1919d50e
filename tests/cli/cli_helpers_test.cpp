// The small parsers and printers the commands share.
#include "json.h"
#include "options.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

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
        long long value = -7;
        EXPECT_EQ(ParseInteger(c.text, 0, 65535, &value), c.accepted) << "'" << c.text << "'";
        EXPECT_EQ(value, c.accepted ? c.value : -7) << "'" << c.text << "'";
    }
    long long value = 0;
    EXPECT_TRUE(ParseInteger("-5", -10, 10, &value));
    EXPECT_EQ(value, -5);
}

TEST(CliHelpers, JsonStringEscapesWhatJsonRequires) {
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\fw\\a.bin", R"("C:\\fw\\a.bin")"},
        {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"\x1f/", R"("\u001f/")"},
        {"\xE5\x9B\xBA\xE4\xBB\xB6", "\"\xE5\x9B\xBA\xE4\xBB\xB6\""}, // UTF-8 stays as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

} // namespace
