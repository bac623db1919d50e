/*
 * Reads and writes four-part IPv4 texts and decides which other texts may count as host names.
 * Addresses travel as a uint32_t whose bytes in memory are the four parts in order, so they are
 * converted by copying bytes, never by shifting. ParseDottedAddress and IsHostName share no state
 * and accept no text in common: one made of numbers alone is an address or nothing.
 */
#include "net/address_text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t kMaxHostNameLength = 253;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsLabelCharacter(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// A part of an address in any spelling the system's conversions read: decimal, octal (a
// leading 0) or hexadecimal (0x, even without digits).
bool IsNumberSpelling(std::string_view label) {
    if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        // For a bare "0x" the range is empty and all_of yields true, as wanted.
        return std::all_of(label.begin() + 2, label.end(), IsHexDigit);
    }
    // Octal needs no case of its own, its digits being decimal ones too. An empty label would
    // pass, but IsHostName refuses it beforehand.
    return std::all_of(label.begin(), label.end(), IsDigit);
}

std::array<unsigned char, 4> BytesOf(uint32_t address) {
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), &address, bytes.size());
    return bytes;
}

} // namespace

std::optional<uint32_t> ParseDottedAddress(std::string_view text) {
    std::array<unsigned char, 4> bytes{};
    size_t at = 0;
    for (size_t part = 0; part < bytes.size(); ++part) {
        if (part > 0) {
            if (at == text.size() || text[at] != '.') {
                return std::nullopt;
            }
            ++at;
        }
        const size_t start = at;
        unsigned value = 0;
        // Stopping after three digits keeps value at 999 or less. In "1234" the 4 is left over and
        // fails the test for a dot or for the end.
        while (at < text.size() && at - start < 3 && IsDigit(text[at])) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const size_t digits = at - start;
        // "0" is a valid part, while "010" is refused because other readers take it for octal 8.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) {
            return std::nullopt;
        }
        bytes[part] = static_cast<unsigned char>(value);
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    uint32_t address = 0;
    std::memcpy(&address, bytes.data(), bytes.size());
    return address;
}

std::string DottedText(uint32_t address) {
    const std::array<unsigned char, 4> bytes = BytesOf(address);
    std::string text;
    for (const unsigned char byte : bytes) {
        text += (text.empty() ? "" : ".") + std::to_string(byte);
    }
    return text;
}

bool IsHostName(std::string_view text) {
    if (text.empty() || text.size() > kMaxHostNameLength) {
        return false;
    }
    bool numbersAlone = true;
    // The bound is inclusive so that a trailing dot is seen: for "a." the second round starts at
    // 2, finds an empty label and refuses the text.
    for (size_t start = 0; start <= text.size();) {
        const size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view label = text.substr(start, dot - start);
        if (label.empty() || !std::all_of(label.begin(), label.end(), IsLabelCharacter)) {
            return false;
        }
        // One label that is no number is enough: "10.0.0.x" may be looked up, "10.0.0" may not.
        numbersAlone = numbersAlone && IsNumberSpelling(label);
        start = dot + 1;
    }
    return !numbersAlone;
}

bool IsDeviceAddress(uint32_t address) {
    const std::array<unsigned char, 4> bytes = BytesOf(address);
    const bool unspecified = address == 0;
    const bool broadcast = address == 0xFFFFFFFFu;
    const bool multicast = bytes[0] >= 224 && bytes[0] <= 239;
    return !unspecified && !broadcast && !multicast;
}
