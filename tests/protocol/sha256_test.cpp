// The digest that names an image: published vectors, whole and fed in pieces.
#include "protocol/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Vector {
    std::string input;
    const char* digest;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, MatchesPublishedVectors) {
    for (const Vector& vector : kVectors) {
        Sha256 digest;
        digest.Update(vector.input.data(), vector.input.size());
        EXPECT_EQ(digest.FinishHex(), vector.digest) << vector.input.size() << " bytes";
    }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    // Uneven pieces that straddle the 64-byte blocks, with empty pieces between them, as a
    // transfer that moves nothing on some passes would give them.
    for (const Vector& vector : kVectors) {
        Sha256 digest;
        for (size_t at = 0; at < vector.input.size(); at += 37) {
            digest.Update(vector.input.data() + at, std::min<size_t>(37, vector.input.size() - at));
            digest.Update(vector.input.data() + at, 0);
        }
        EXPECT_EQ(digest.FinishHex(), vector.digest) << vector.input.size() << " bytes in pieces";
    }
}

} // namespace
