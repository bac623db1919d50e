/*
 * Writes the digest as hex text, high half of each byte first: 0xA5 becomes "a5".
 */
#include "protocol/sha256.h"

std::string Sha256::FinishHex() {
    unsigned char digest[kDigestBytes];
    if (!Finish(digest)) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}
