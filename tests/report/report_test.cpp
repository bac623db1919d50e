// What a fleet run reports, as the command line prints it and the window shows and saves it.
#include "report/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Report, JsonTextIsOneLineOfValidJson) {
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
