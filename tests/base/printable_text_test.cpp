// Text from outside, as listings print it and error messages quote it: nothing in it may steer
// the terminal, and no line of a list is echoed whole.
#include "base/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, ControlsOverridesAndBadBytesBecomeQuestionMarks) {
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"192.168.5.163", "192.168.5.163"},
        {"", ""},
        {"\xE5\x9B\xBA\xE4\xBB\xB6", "\xE5\x9B\xBA\xE4\xBB\xB6"}, // UTF-8 stays as it is
        {"caf\xC3\xA9 \xF0\x9F\x93\xA1 ~", "caf\xC3\xA9 \xF0\x9F\x93\xA1 ~"},
        // C0 controls and DEL.
        {"\x1b[2J\x1b]0;x\x07", "?[2J?]0;x?"},
        {"a\tb\r\nc\x7f", "a?b??c?"},
        // C1 controls, each one '?': U+009B is a terminal's CSI, U+009D its OSC.
        {"a\xC2\x9B"
         "31m",
         "a?31m"},
        {"\xC2\x80\xC2\x9D"
         "0;x\xC2\x9C",
         "??0;x?"},
        {"\xC2\x9F\xC2\xA0", "?\xC2\xA0"}, // U+00A0 is the first printable one after them
        // Bidirectional overrides and isolates, which reorder what follows them on the line.
        {"1.2.3.4\xE2\x80\xAE"
         "sys",
         "1.2.3.4?sys"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "????"},
        {"\xE2\x81\xA6x\xE2\x81\xA7x\xE2\x81\xA8x\xE2\x81\xA9", "?x?x?x?"},
        // Their neighbours print: U+2029, U+202F, U+2065 (unassigned) and U+206A.
        {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        // Each byte that starts no well-formed sequence is one '?'.
        {"boot\xff", "boot?"},
        {"\xC3(", "?("},
        {"\xE5\x9B", "??"},
        {"\xC0\xAF", "??"},           // an overlong '/'
        {"\xED\xA0\x80", "???"},      // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", "????"}, // above U+10FFFF
        {"\xC2", "?"},                // cut short by the end
        {"\xE2\x80", "??"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableText(c.text), c.printed) << c.text;
    }
    // A NUL inside the text is a control character too, and does not end it.
    EXPECT_EQ(PrintableText(std::string("a\0b\xC2", 4)), "a?b?");
}

TEST(QuotedText, PrintableAndCutToEightyCharacters) {
    const std::string eighty(80, 'a');
    const std::string wide = "\xE5\x9B\xBA"; // one character of three bytes
    std::string eightyWide;
    for (int i = 0; i < 80; ++i) {
        eightyWide += wide;
    }
    std::string seventySevenWide;
    for (int i = 0; i < 77; ++i) {
        seventySevenWide += wide;
    }
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "''"},
        {"rack7-a:9500", "'rack7-a:9500'"},
        {"\x1b[2J" + std::string(1, '\0') + "x", "'?[2J?x'"},
        {eighty, "'" + eighty + "'"},
        {eighty + "b", "'" + std::string(77, 'a') + "...'"},
        {std::string(1 << 20, 'a'), "'" + std::string(77, 'a') + "...'"},
        {eightyWide, "'" + eightyWide + "'"},
        {eightyWide + "\xff", "'" + seventySevenWide + "...'"},
        // Each bad byte counts as the one character it prints as.
        {std::string(81, '\xff'), "'" + std::string(77, '?') + "...'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotedText(c.text), c.quoted) << c.text.substr(0, 100);
    }
}

} // namespace
