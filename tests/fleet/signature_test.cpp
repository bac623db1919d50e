// Keys and detached signatures as the openssl command line makes them (make-signing-fixtures),
// verified over the image's digest by the platform's crypto library.
#include "fleet/firmware_image.h"
#include "fleet/signature.h"
#include "fleet/trusted_key.h"

#include "tests/support/signing_fixtures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks key reading and signature verification on fixture files. Fixture text becomes a key
// through KeyOf and raw bytes through Bytes, an image file becomes its digest through DigestOf,
// and VerifyDigestSignature judges the three together. Tables of cases drive the parameterized
// tests: kinds that must be accepted, signatures that must fail in a stated way, and keys that
// must be refused with a stated cause. The one test that alters an image works on its own copy, so
// the shared fixtures stay as they are.
std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// CheckImage gives the digest as hex text while the verifier takes raw bytes, so each pair of
// digits becomes one byte: "0a" gives 10, and 64 digits give 32 bytes. With the bound written as i
// + 1 < size(), an empty text runs no round, where size() - 1 would wrap around.
std::vector<unsigned char> DigestOf(const std::string& path) {
    CheckedImage image;
    std::string error;
    EXPECT_TRUE(CheckImage(path, &image, &error)) << error;
    std::vector<unsigned char> digest;
    for (size_t i = 0; i + 1 < image.sha256.size(); i += 2) {
        digest.push_back(
            static_cast<unsigned char>(std::stoi(image.sha256.substr(i, 2), nullptr, 16)));
    }
    return digest;
}

// EXPECT and not ASSERT, which returns without a value and so fits only functions returning void.
// After a failed read the test is marked as failed but runs on with the key as it was left.
TrustedKey KeyOf(const std::string& name) {
    TrustedKey key;
    std::string cause;
    EXPECT_TRUE(ReadTrustedKey(SigningFixtureText(name + ".pem"), &key, &cause)) << cause;
    return key;
}

struct SignedCase {
    const char* key;
    const char* signature;
    // Shows the signature and not the key, since rsa2048 is the key of two rows.
    friend void PrintTo(const SignedCase& c, std::ostream* os) { *os << c.signature; }
};

// Every kind a vendor may sign with.
const SignedCase kAccepted[] = {
    {"p256", "p256.sig"},
    {"rsa2048", "rsa2048.sig"},
    {"rsa2048", "rsa-pss.sig"},
    {"rsa4096", "rsa4096.sig"},
};

class AcceptedKind : public ::testing::TestWithParam<SignedCase> {};

TEST_P(AcceptedKind, KeyIsReadWithTheFingerprintOpensslShows) {
    const TrustedKey key = KeyOf(GetParam().key);
    std::string fingerprint = SigningFixtureText(std::string(GetParam().key) + ".fingerprint");
    // Only the first 64 characters count, so a line end after them in the fixture does no harm.
    fingerprint.resize(64);
    EXPECT_EQ(key.fingerprint, fingerprint);
}

TEST_P(AcceptedKind, SignatureVerifiesForItsImageAlone) {
    const TrustedKey key = KeyOf(GetParam().key);
    const std::vector<unsigned char> signature = Bytes(SigningFixtureText(GetParam().signature));
    EXPECT_EQ(VerifyDigestSignature(key.key, DigestOf(SigningFixture("fw.bin")), signature),
              SignatureCheck::Good);

    // Bad and not Malformed: the same bytes have just passed under this key, so only the digest is
    // at odds.
    EXPECT_EQ(VerifyDigestSignature(key.key, DigestOf(SigningFixture("other.bin")), signature),
              SignatureCheck::Bad);
    TempFolder folder;
    const std::string changed = folder.PathOf("fw.bin");
    std::filesystem::copy_file(FromUtf8(SigningFixture("fw.bin")), FromUtf8(changed));
    {
        // Opened for reading and writing, the file is changed in place; std::ios::out alone would
        // empty it. The block closes the stream, which puts the byte in the file before DigestOf
        // reads it.
        std::fstream file(FromUtf8(changed), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(150000);
        // XOR with a value other than zero changes whatever byte is there, 0x00 to 0x5a for
        // example. The offset must lie within the image.
        file.put('\x5a' ^ static_cast<char>(SigningFixtureText("fw.bin")[150000]));
    }
    EXPECT_EQ(VerifyDigestSignature(key.key, DigestOf(changed), signature), SignatureCheck::Bad);
}

INSTANTIATE_TEST_SUITE_P(Signatures, AcceptedKind, ::testing::ValuesIn(kAccepted));

struct FailingCase {
    const char* key;
    const char* signature;
    SignatureCheck check;
    friend void PrintTo(const FailingCase& c, std::ostream* os) {
        *os << c.key << " " << c.signature;
    }
};

// Malformed is for bytes that cannot be a signature of the key's kind, Bad for those that can but
// do not verify. An RSA signature is as long as the modulus, so the 512 bytes of a 4096-bit key
// cannot fit a 2048-bit key, which takes 256.
const FailingCase kFailing[] = {
    {"p256", "other-p256.sig", SignatureCheck::Bad},
    {"p256", "other-file.sig", SignatureCheck::Bad},
    {"p256", "rsa2048.sig", SignatureCheck::Malformed},
    {"p256", "truncated.sig", SignatureCheck::Malformed},
    {"p256", "empty.sig", SignatureCheck::Malformed},
    {"p256", "garbage.sig", SignatureCheck::Malformed},
    {"rsa2048", "garbage-rsa2048.sig", SignatureCheck::Bad},
    {"rsa2048", "rsa4096.sig", SignatureCheck::Malformed},
    {"rsa2048", "p256.sig", SignatureCheck::Malformed},
    {"rsa2048", "empty.sig", SignatureCheck::Malformed},
    {"rsa4096", "truncated.sig", SignatureCheck::Malformed},
};

class FailingSignature : public ::testing::TestWithParam<FailingCase> {};

TEST_P(FailingSignature, IsNoGoodSignatureOfTheImage) {
    const FailingCase& c = GetParam();
    EXPECT_EQ(VerifyDigestSignature(KeyOf(c.key).key, DigestOf(SigningFixture("fw.bin")),
                                    Bytes(SigningFixtureText(c.signature))),
              c.check);
}

INSTANTIATE_TEST_SUITE_P(Signatures, FailingSignature, ::testing::ValuesIn(kFailing));

struct RefusedCase {
    const char* name;
    const char* fixture; // the key file, or null for text
    const char* text;
    const char* cause; // part of what the refusal says
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

const RefusedCase kRefused[] = {
    {"ed25519", "ed25519.pem", "", "an Ed25519 key, which is not accepted: Windows cannot verify"},
    {"p384", "p384.pem", "", "an elliptic-curve key on P-384, which is not accepted"},
    {"secp256k1", "secp256k1.pem", "", "an elliptic-curve key on secp256k1, which is not accepted"},
    {"rsa1024", "rsa1024.pem", "",
     "a 1024-bit RSA key, which is not accepted: RSA keys need 2048 to 8192"},
    {"private", "private.pem", "", "a private key, where a public key is expected"},
    {"garbage_pem", "garbage.pem", "", "its PEM block is not a public key"},
    {"no_pem", nullptr, "just some words\n", "no PEM public key in it"},
    {"empty", nullptr, "", "no PEM public key in it"},
};

class RefusedKey : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedKey, SaysWhichKindAndWhy) {
    const RefusedCase& c = GetParam();
    TrustedKey key;
    std::string cause;
    // The text of a row is used only where its fixture is null.
    EXPECT_FALSE(ReadTrustedKey(c.fixture != nullptr ? SigningFixtureText(c.fixture) : c.text, &key,
                                &cause));
    EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
}

INSTANTIATE_TEST_SUITE_P(Keys, RefusedKey, ::testing::ValuesIn(kRefused));

} // namespace
