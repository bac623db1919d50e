// Any bytes as the signature of an image, checked with each kind of trusted key against the
// fixtures' image digest: only the signature that key's owner made is good, and none is good
// for another digest.
#include "fleet/signature.h"
#include "tests/fuzz/require.h"
#include "tests/fuzz/signing_fixture.h"

#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Signer {
    PublicKeyInfo key;
    // What the owner signed the digest with (PKCS #1 v1.5 and PSS for the RSA key).
    std::vector<std::vector<unsigned char>> signatures;
};

struct Fixtures {
    std::vector<Signer> signers;
    std::vector<unsigned char> digest = FixtureDigest();
    std::vector<unsigned char> otherDigest;
};

const Fixtures& TheFixtures() {
    static const Fixtures fixtures = [] {
        Fixtures made;
        made.signers = {
            {FixtureKey("p256.pem"), {FixtureBytes("p256.sig")}},
            {FixtureKey("rsa2048.pem"), {FixtureBytes("rsa2048.sig"), FixtureBytes("rsa-pss.sig")}},
        };
        made.otherDigest = made.digest;
        made.otherDigest[31] ^= 1;
        // The property below means something only if the owners' signatures are good.
        for (const Signer& signer : made.signers) {
            for (const auto& signature : signer.signatures) {
                Require(VerifyDigestSignature(signer.key, made.digest, signature) ==
                        SignatureCheck::Good);
            }
        }
        return made;
    }();
    return fixtures;
}

bool IsOwnersSignature(const Signer& signer, const std::vector<unsigned char>& signature) {
    for (const auto& own : signer.signatures) {
        if (own == signature) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Fixtures& fixtures = TheFixtures();
    const std::vector<unsigned char> signature(data, data + size);
    for (const Signer& signer : fixtures.signers) {
        const SignatureCheck check = VerifyDigestSignature(signer.key, fixtures.digest, signature);
        Require(ERR_peek_error() == 0);
        Require((check == SignatureCheck::Good) == IsOwnersSignature(signer, signature));
        // The form is judged before the digest is looked at.
        if (check != SignatureCheck::Malformed) {
            Require(VerifyDigestSignature(signer.key, fixtures.otherDigest, signature) ==
                    SignatureCheck::Bad);
        }
    }
    return 0;
}
