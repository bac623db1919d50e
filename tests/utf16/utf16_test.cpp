// The conversions between UTF-8 and UTF-16, as the Windows API performs them: well-formed text
// round-trips unchanged, ill-formed text is replaced where it is shown and refused where it
// names a file.
#include "utf16/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct WellFormed {
    std::string utf8;
    std::wstring utf16;
};

class Utf16WellFormed : public testing::TestWithParam<WellFormed> {};

TEST_P(Utf16WellFormed, ConvertsBothWaysUnchanged) {
    const WellFormed& text = GetParam();
    EXPECT_EQ(Widen(text.utf8), text.utf16);
    EXPECT_EQ(Narrow(text.utf16), text.utf8);
    std::wstring exact = L"left over";
    ASSERT_TRUE(WidenExactly(text.utf8, &exact));
    EXPECT_EQ(exact, text.utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16WellFormed,
    testing::Values(WellFormed{"", L""}, WellFormed{"C:\\fw\\image.bin", L"C:\\fw\\image.bin"},
                    // The dialog font and a full-width colon: three bytes each in UTF-8.
                    WellFormed{"\xE5\xAE\x8B\xE4\xBD\x93\xEF\xBC\x9A", L"\u5B8B\u4F53\uFF1A"},
                    // Outside the basic plane: four bytes, a surrogate pair.
                    WellFormed{"\xF0\x9F\x93\xA6", L"\xD83D\xDCE6"},
                    // An embedded NUL is text like any other character.
                    WellFormed{std::string("a\0b", 3), std::wstring(L"a\0b", 3)}));

struct IllFormed {
    const char* name;
    std::string utf8;
};

class Utf16IllFormed : public testing::TestWithParam<IllFormed> {};

TEST_P(Utf16IllFormed, IsReplacedForShowingAndRefusedForFileNames) {
    const std::string& utf8 = GetParam().utf8;
    // What follows an ill-formed sequence is decoded differently by Windows and by Wine, so
    // the sequence ends the text here.
    const std::wstring shown = Widen("name " + utf8);
    ASSERT_GT(shown.size(), 5u);
    EXPECT_EQ(shown.substr(0, 5), L"name ");
    EXPECT_EQ(shown.find_first_not_of(L'\uFFFD', 5), std::wstring::npos);

    std::wstring exact;
    EXPECT_FALSE(WidenExactly(utf8, &exact));
    EXPECT_FALSE(WidenExactly("C:\\fw\\" + utf8 + ".bin", &exact));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf16IllFormed,
    testing::Values(IllFormed{"StrayContinuation", "\x80"}, IllFormed{"InvalidByte", "\xFF"},
                    IllFormed{"Truncated", "\xE5\xAE"}, IllFormed{"Overlong", "\xC0\xAF"},
                    IllFormed{"EncodedSurrogate", "\xED\xA0\x80"},
                    // A Latin-1 file name handed over unconverted.
                    IllFormed{"Latin1", "\xE9"}),
    [](const testing::TestParamInfo<IllFormed>& info) { return std::string(info.param.name); });

TEST(Utf16, UnpairedSurrogateBecomesReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(Narrow(std::wstring(L"a") + L'\xD800' + L"b"), "a" + replacement + "b");
    EXPECT_EQ(Narrow(std::wstring(1, L'\xDC00')), replacement);
}

} // namespace
