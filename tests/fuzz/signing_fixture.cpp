/*
 * Loads the signing fixtures from the directory QUARIX_SIGNING_FIXTURES names; the other loaders
 * all read through FixtureText, and an unreadable file ends the process, so callers get no error
 * to handle.
 */
#include "tests/fuzz/signing_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::string FixtureText(const std::string& name) {
    const std::string path = std::string(QUARIX_SIGNING_FIXTURES) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // A file that did not open also reads as empty text, so the stream's state decides, and an
    // empty file that opens is returned as it is.
    if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        std::abort();
    }
    return text;
}

std::vector<unsigned char> FixtureBytes(const std::string& name) {
    const std::string text = FixtureText(name);
    return {text.begin(), text.end()};
}

PublicKeyInfo FixtureKey(const std::string& name) {
    PublicKeyInfo key;
    std::string cause;
    if (!DecodePublicKey(FixtureText(name), &key, &cause)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), cause.c_str());
        std::abort();
    }
    return key;
}

std::vector<unsigned char> FixtureDigest() {
    const std::string hex = FixtureText("fw.bin.sha256");
    std::vector<unsigned char> digest;
    // Two hex digits make one byte ("0f34" gives 15, 52); stopping at 32 bytes ignores whatever
    // follows the first 64 digits, such as a newline.
    for (size_t i = 0; i + 1 < hex.size() && digest.size() < 32; i += 2) {
        digest.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    if (digest.size() != 32) {
        std::fprintf(stderr, "fw.bin.sha256: no SHA-256 in it\n");
        std::abort();
    }
    return digest;
}
