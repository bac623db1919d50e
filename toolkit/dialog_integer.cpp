/*
 * Reads an integer field from left to right: the length cut, blanks, sign, digits, then trailing
 * blanks. Whatever remains after that makes the text invalid, so " -7 " gives -7 while "12x" gives
 * no number.
 */
#include "toolkit/dialog_integer.h"

#include <cstdint>

namespace {

constexpr int kMaxCharacters = 31;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The whitespace strtol skips before the number (C locale).
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first `count` characters (code points) of a UTF-8 text.
std::string_view FirstCharacters(std::string_view text, int count) {
    size_t end = 0;
    for (int seen = 0; end < text.size(); ++end) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never
        // splits one: with count 2, "aéb" keeps its first three bytes.
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) {
            break;
        }
    }
    return text.substr(0, end);
}

} // namespace

std::optional<int> ParseDialogInteger(std::string_view text) {
    text = FirstCharacters(text, kMaxCharacters);
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    const size_t first = pos;

    size_t at = pos;
    while (at < text.size() && IsSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int64_t magnitude = 0;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Past INT32_MAX the magnitude stops growing, which keeps it well inside 64 bits, but the
        // remaining digits are still consumed: 99999999999 stops at 9999999999 and is clamped to
        // 2147483647.
        if (magnitude <= INT32_MAX) {
            magnitude = magnitude * 10 + (text[at] - '0');
        }
        ++at;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) {
        value = INT32_MAX;
    } else if (value < INT32_MIN) {
        value = INT32_MIN;
    }
    if (at == digits) {
        at = first; // no digits: strtol converts nothing
    }

    // Looks at the character after the leading blanks, before any sign: "-0" is refused, "0" gives
    // 0.
    if (value == 0 && (first == text.size() || text[first] != '0')) {
        return std::nullopt;
    }
    while (at < text.size() && IsBlank(text[at])) {
        ++at;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}
