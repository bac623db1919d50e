// Text from outside (a device's reply, a line of a list, an argument), made safe to print.
#pragma once

#include <string>
#include <string_view>

// Whatever bytes the text holds, printed it must neither break JSON nor steer the terminal.
// Each byte outside well-formed UTF-8 becomes '?', and so does each control character (NUL and
// the rest of C0, DEL, C1) and each bidirectional override or isolate (U+202A to U+202E,
// U+2066 to U+2069).
std::string PrintableText(std::string_view text);

// The longest text, in characters, that QuotedText shows.
inline constexpr size_t kMaxQuotedCharacters = 80;

// Text as an error message quotes it: printable, cut to kMaxQuotedCharacters characters
// ending with "..." when it is longer, between single quotes.
std::string QuotedText(std::string_view text);
