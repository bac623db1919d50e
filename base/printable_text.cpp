#include "base/printable_text.h"

namespace {

// Length of the well-formed UTF-8 sequence at the start of bytes, or 0 when there is none.
size_t SequenceLength(std::string_view bytes) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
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
    if (bytes.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// The code point of a well-formed sequence.
char32_t CodePoint(std::string_view sequence) {
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = static_cast<unsigned char>(sequence[0]) & kLeadBits[sequence.size()];
    for (size_t i = 1; i < sequence.size(); ++i) {
        point = (point << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    }
    return point;
}

// C0 and C1 controls and DEL steer a terminal (U+009B alone starts a CSI sequence); the
// bidirectional overrides and isolates reorder the rest of the line as it is shown.
bool IsUnprintable(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// Calls show(piece) for each character of text as it prints: its own bytes, or "?". Stops
// early when show returns false.
template <typename Show> void ForEachPrintable(std::string_view text, Show show) {
    while (!text.empty()) {
        const size_t length = SequenceLength(text);
        if (length == 0) {
            if (!show(std::string_view("?"))) { // each bad byte on its own
                return;
            }
            text.remove_prefix(1);
            continue;
        }
        const std::string_view sequence = text.substr(0, length);
        if (!show(IsUnprintable(CodePoint(sequence)) ? std::string_view("?") : sequence)) {
            return;
        }
        text.remove_prefix(length);
    }
}

} // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    ForEachPrintable(text, [&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

std::string QuotedText(std::string_view text) {
    constexpr std::string_view kCut = "...";
    std::string shown;
    size_t characters = 0;
    size_t keptBytes = 0; // of shown, before the last characters that "..." would replace
    ForEachPrintable(text, [&](std::string_view piece) {
        if (characters == kMaxQuotedCharacters) {
            shown.resize(keptBytes);
            shown += kCut;
            return false;
        }
        shown += piece;
        ++characters;
        if (characters == kMaxQuotedCharacters - kCut.size()) {
            keptBytes = shown.size();
        }
        return true;
    });
    return "'" + shown + "'";
}
