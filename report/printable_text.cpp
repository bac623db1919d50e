#include "report/printable_text.h"

namespace {

// Length of the well-formed UTF-8 sequence at bytes, or 0 when there is none.
int SequenceLength(const unsigned char* bytes) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (bytes[1] < low || bytes[1] > high) {
        return 0;
    }
    // A NUL ends the check as well: it is no continuation byte.
    for (int i = 2; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// The code point of a well-formed sequence of length bytes.
char32_t CodePoint(const unsigned char* bytes, int length) {
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = bytes[0] & kLeadBits[length];
    for (int i = 1; i < length; ++i) {
        point = (point << 6) | (bytes[i] & 0x3F);
    }
    return point;
}

// C0 and C1 controls and DEL steer a terminal (U+009B alone starts a CSI sequence); the
// bidirectional overrides and isolates reorder the rest of the line as it is shown.
bool IsUnprintable(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

} // namespace

std::string PrintableText(const char* text) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (*bytes != 0) {
        const int length = SequenceLength(bytes);
        if (length == 0) {
            out += '?'; // each bad byte on its own
            ++bytes;
            continue;
        }
        if (IsUnprintable(CodePoint(bytes, length))) {
            out += '?';
        } else {
            out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        }
        bytes += length;
    }
    return out;
}
