// Any bytes as a trusted key's file: it is either refused with a printable cause, or taken as a
// key of an accepted kind whose fingerprint is its DER's SHA-256; and a key taken verifies the
// fixtures' P-256 signature of their image's digest only when it is that signer's own key,
// however encoded.
#include "base/printable_text.h"
#include "fleet/trusted_key.h"
#include "tests/fuzz/require.h"
#include "tests/fuzz/signing_fixture.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Fixtures {
    PublicKeyInfo signer = FixtureKey("p256.pem");
    std::vector<unsigned char> digest = FixtureDigest();
    std::vector<unsigned char> signature = FixtureBytes("p256.sig");
};

const Fixtures& TheFixtures() {
    static const Fixtures fixtures = [] {
        Fixtures made;
        Require(VerifyDigestSignature(made.signer, made.digest, made.signature) ==
                SignatureCheck::Good);
        return made;
    }();
    return fixtures;
}

std::string Sha256Hex(const std::vector<unsigned char>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Require(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) == 1);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

bool AcceptedKind(const PublicKeyInfo& key) {
    return (key.algorithm == "1.2.840.113549.1.1.1" && key.rsaBits >= 2048 &&
            key.rsaBits <= 8192) ||
           (key.algorithm == "1.2.840.10045.2.1" && key.curve == "1.2.840.10045.3.1.7");
}

// Whether der is a public key that makes signatures unforgeable, by the library's own reading
// of it: an elliptic key's point one of its curve (its public check), an RSA key's modulus and
// exponent odd, the exponent 3 or more.
bool Unforgeable(const std::vector<unsigned char>& der) {
    const unsigned char* p = der.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
    bool unforgeable = false;
    if (key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        BIGNUM* exponent = nullptr;
        BIGNUM* modulus = nullptr;
        unforgeable = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) == 1 &&
                      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1 &&
                      BN_is_odd(exponent) && BN_cmp(exponent, BN_value_one()) > 0 &&
                      BN_is_odd(modulus);
        BN_free(exponent);
        BN_free(modulus);
    } else if (key != nullptr) {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
        unforgeable = context != nullptr && EVP_PKEY_public_check(context) == 1;
        EVP_PKEY_CTX_free(context);
    }
    EVP_PKEY_free(key);
    ERR_clear_error();
    return unforgeable;
}

// Whether the two DER keys are one key, however each is encoded (a point may be written
// uncompressed, compressed or in the hybrid form).
bool SameKey(const std::vector<unsigned char>& one, const std::vector<unsigned char>& other) {
    const unsigned char* p = one.data();
    EVP_PKEY* first = d2i_PUBKEY(nullptr, &p, static_cast<long>(one.size()));
    p = other.data();
    EVP_PKEY* second = d2i_PUBKEY(nullptr, &p, static_cast<long>(other.size()));
    const bool same = first != nullptr && second != nullptr && EVP_PKEY_eq(first, second) == 1;
    EVP_PKEY_free(first);
    EVP_PKEY_free(second);
    ERR_clear_error();
    return same;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Fixtures& fixtures = TheFixtures();
    const std::string pem(reinterpret_cast<const char*>(data), size);
    TrustedKey key;
    std::string cause;
    const bool taken = ReadTrustedKey(pem, &key, &cause);
    // Nothing the library queued is left behind for its next caller.
    Require(ERR_peek_error() == 0);
    if (!taken) {
        Require(!cause.empty() && PrintableText(cause) == cause);
        return 0;
    }
    Require(AcceptedKind(key.key) && !key.key.der.empty());
    Require(Unforgeable(key.key.der));
    Require(key.fingerprint == Sha256Hex(key.key.der));
    const SignatureCheck check =
        VerifyDigestSignature(key.key, fixtures.digest, fixtures.signature);
    Require(ERR_peek_error() == 0);
    Require((check == SignatureCheck::Good) == SameKey(key.key.der, fixtures.signer.der));
    return 0;
}
