// How an integer field's text is read.
#include "toolkit/dialog_integer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct Case {
    std::string text;
    // No value means the text is refused as not a number; a number too large for int is not
    // refused but clamped.
    std::optional<int> value;
    // Lets GoogleTest name a failing case by its text.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class DialogIntegerTest : public ::testing::TestWithParam<Case> {};

TEST_P(DialogIntegerTest, ReadsLikeTheDialogLibrary) {
    EXPECT_EQ(ParseDialogInteger(GetParam().text), GetParam().value)
        << "text: \"" << GetParam().text << '"';
}

// The cut at 31, traced: in 30 blanks and \"12\" the 1 is character 31 and the 2 is dropped,
// giving 1. After \"1\" and 30 blanks the x is character 32 and goes unseen; with 29 blanks it is
// character 31 and spoils the number. The zero rule: a result of 0 counts only when the first
// character after the blanks is '0', so \"0\" is read while \"+0\" and \"-0\" are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, DialogIntegerTest,
    ::testing::Values(Case{"", std::nullopt}, Case{"0", 0}, Case{"+0", std::nullopt},
                      Case{"-0", std::nullopt}, Case{" 12 ", 12}, Case{"12a", std::nullopt},
                      Case{"65535", 65535}, Case{"65536", 65536}, Case{"-1", -1},
                      Case{"99999999999", INT_MAX}, Case{"-99999999999", INT_MIN},
                      Case{"2147483647", INT_MAX}, Case{"-2147483648", INT_MIN}, Case{"\t42\t", 42},
                      Case{" \t 7 \t ", 7}, Case{"0012", 12}, Case{"+12", 12},
                      Case{"0x10", std::nullopt}, Case{"1 2", std::nullopt},
                      Case{"  ", std::nullopt}, Case{"abc", std::nullopt}, Case{"+", std::nullopt},
                      // Only the first 31 characters count.
                      Case{"1" + std::string(30, ' ') + "x", 1},
                      Case{std::string(30, ' ') + "12", 1},
                      Case{"1" + std::string(29, ' ') + "x", std::nullopt},
                      Case{std::string(31, ' ') + "5", std::nullopt},
                      // strtol skips other white space after the blanks; the zero rule looks
                      // at the first character after the blanks alone.
                      Case{"\n5", 5}, Case{"\n0", std::nullopt}, Case{"5\n", std::nullopt},
                      Case{"\xEF\xBC\x91", std::nullopt}));

} // namespace
