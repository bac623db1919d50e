/*
 * Maps a fixture's name to a path under the folder the build sets in QUARIX_SIGNING_FIXTURES, and
 * reads that file byte for byte.
 */
#include "tests/support/signing_fixtures.h"

#include "base/utf8_path.h"

#include <fstream>
#include <iterator>

std::string SigningFixture(const std::string& name) {
    return std::string(QUARIX_SIGNING_FIXTURES) + "/" + name;
}

std::string SigningFixtureText(const std::string& name) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(PathOfUtf8(SigningFixture(name)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
