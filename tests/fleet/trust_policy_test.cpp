// The folder of trusted keys and the check of an image's signature under it: which folder
// counts, what a key file may not be, and what an image needs to be sent.
#include "fleet/trust_policy.h"

#include "tests/fleet/key_permissions.h"
#include "tests/support/signing_fixtures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A key folder holding copies of the named key fixtures ("p256" for p256.pem), where only its
// owner may write all the way up from the root.
class KeyFolderOf {
public:
    explicit KeyFolderOf(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            Add(key + ".pem");
        }
    }
    void Add(const std::string& fixture, const std::string& as = {}) const {
        std::filesystem::copy_file(FromUtf8(SigningFixture(fixture)),
                                   m_folder.Path() / FromUtf8(as.empty() ? fixture : as));
    }
    std::string Path() const { return Utf8(m_folder.Path()); }
    std::string PathOf(const std::string& name) const { return m_folder.PathOf(name); }

private:
    TempFolder m_folder{TempPlace::KeptFromOthers};
};

// The folder read as the default one: it may hold no key.
TrustPolicy ReadPolicy(const KeyFolderOf& keys) {
    TrustPolicy policy;
    std::string error;
    EXPECT_TRUE(ReadTrustPolicy({keys.Path(), false}, &policy, &error)) << error;
    return policy;
}

// The error of reading the folder as the default (named false) or as named.
std::string RefusalOf(const std::string& folder, bool named) {
    TrustPolicy policy;
    std::string error;
    EXPECT_FALSE(ReadTrustPolicy({folder, named}, &policy, &error)) << folder;
    EXPECT_FALSE(policy.Enforced());
    return error;
}

TEST(TrustPolicy, WithoutTheDefaultFolderOrAKeyInItNothingIsAsked) {
    const TempFolder folder(TempPlace::KeptFromOthers);
    TrustPolicy policy;
    std::string error;
    EXPECT_TRUE(ReadTrustPolicy({folder.PathOf("missing"), false}, &policy, &error)) << error;
    EXPECT_FALSE(policy.Enforced());

    const KeyFolderOf keys({});
    std::ofstream(FromUtf8(keys.PathOf(".directory"))) << "hidden files are not looked at\n";
    EXPECT_TRUE(ReadTrustPolicy({keys.Path(), false}, &policy, &error)) << error;
    EXPECT_FALSE(policy.Enforced());
}

// A folder the user names is meant to check images: without a key in it, it would check none.
TEST(TrustPolicy, ANamedFolderMustExistAndHoldAKey) {
    const TempFolder folder(TempPlace::KeptFromOthers);
    EXPECT_EQ(RefusalOf(folder.PathOf("missing"), true),
              "trusted keys " + folder.PathOf("missing") + ": no such folder");

    const KeyFolderOf keys({});
    std::ofstream(FromUtf8(keys.PathOf(".vendor.pem.swp"))) << "an editor's\n";
    EXPECT_EQ(RefusalOf(keys.Path(), true),
              "trusted keys " + keys.Path() + ": holds no trusted key (*.pem)");
}

TEST(TrustPolicy, EveryPemFileOfTheFolderIsATrustedKey) {
    const KeyFolderOf keys({"rsa2048", "p256"});
    const TrustPolicy policy = ReadPolicy(keys);
    ASSERT_EQ(policy.keys.size(), 2u);
    EXPECT_EQ(policy.keys[0].path, keys.PathOf("p256.pem"));
    EXPECT_EQ(policy.keys[0].fingerprint, SigningFixtureText("p256.fingerprint").substr(0, 64));
    EXPECT_EQ(policy.keys[1].path, keys.PathOf("rsa2048.pem"));
}

// An entry that is no key file is never skipped: it may be the only key, filed under another
// name, and the images would go out unchecked.
TEST(TrustPolicy, AnEntryThatIsNoKeyFileIsRefusedNamingIt) {
    const std::string kNotAKeyFile = "not a key file: trusted keys are PEM files named *.pem";
    for (const bool named : {false, true}) {
        for (const char* name : {"vendor.pub", "vendor.PEM", "README.txt", "pem"}) {
            const KeyFolderOf keys({});
            keys.Add("p256.pem", name);
            EXPECT_EQ(RefusalOf(keys.Path(), named),
                      "trusted key " + keys.PathOf(name) + ": " + kNotAKeyFile);
        }
        const KeyFolderOf keys({"p256"});
        std::filesystem::create_directory(FromUtf8(keys.PathOf("vendor.pem")));
        EXPECT_EQ(RefusalOf(keys.Path(), named),
                  "trusted key " + keys.PathOf("vendor.pem") + ": a folder, not a key file");
    }
}

struct KeyFileCase {
    const char* fixture;
    const char* cause; // after "trusted key PATH: "; null: any
    friend void PrintTo(const KeyFileCase& c, std::ostream* os) { *os << c.fixture; }
};

const std::string kForgeable = ", which makes signatures forgeable";
const KeyFileCase kRefusedKeyFiles[] = {
    {"garbage.pem", nullptr},
    {"ed25519.pem", nullptr},
    {"private.pem", nullptr},
    {"with-private.pem", nullptr},
    {"two-keys.pem", "2 PEM blocks, where a key file holds one public key"},
    {"p256-ber.pem", "a public key not in its canonical DER encoding (`openssl pkey -pubin "
                     "-pubout` writes it so)"},
    {"rsa-e1.pem", "an RSA key whose exponent is 1, which makes signatures forgeable: the "
                   "exponent must be odd and at least 3"},
    {"rsa-e2.pem", "an RSA key whose exponent is 2, which makes signatures forgeable: the "
                   "exponent must be odd and at least 3"},
    {"rsa-e65536.pem", "an RSA key whose exponent is even, which makes signatures forgeable: "
                       "the exponent must be odd and at least 3"},
    {"p256-infinity.pem", "an elliptic-curve key whose point is no point of P-256 (off the "
                          "curve, or the point at infinity), which makes signatures forgeable"},
    {"p256-off-curve.pem", nullptr},
};

class RefusedKeyFile : public ::testing::TestWithParam<KeyFileCase> {};

// A key that cannot be used is not left out quietly: the policy would lose a key its owner
// meant to trust, or take what they did not mean.
TEST_P(RefusedKeyFile, FailsThePolicyNamingIt) {
    const KeyFileCase& c = GetParam();
    const KeyFolderOf keys({"p256"});
    keys.Add(c.fixture);
    const std::string error = RefusalOf(keys.Path(), false);
    const std::string named = "trusted key " + keys.PathOf(c.fixture) + ": ";
    if (c.cause != nullptr) {
        EXPECT_EQ(error, named + c.cause);
    } else {
        EXPECT_EQ(error.rfind(named, 0), 0u) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, RefusedKeyFile, ::testing::ValuesIn(kRefusedKeyFiles));

// As OpenSSH's StrictModes: keys that others could have swapped are no keys to trust, nor
// those in a folder whose parent others may write, where the folder can be swapped whole.
TEST(TrustPolicy, AKeyFileOrAFolderUpToTheRootOthersMayChangeIsRefused) {
    const TempFolder above(TempPlace::KeptFromOthers);
    const std::string folder = above.PathOf("keys");
    const std::string key = Utf8(above.Path() / "keys" / "p256.pem");
    // Folders on the way are named as the system has them, from the root.
    const std::string aboveFolder = Utf8(std::filesystem::absolute(above.Path()));
    struct Case {
        std::string changeable;
        std::string refusal;
    } cases[] = {
        {key, "trusted key " + key + ": refused, since it "},
        {folder, "trusted keys " + folder + ": refused, since it "},
        {Utf8(above.Path()), "trusted keys " + folder + ": refused, since the folder " +
                                 aboveFolder + " on the way to it "},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directory(FromUtf8(folder));
        std::filesystem::copy_file(FromUtf8(SigningFixture("p256.pem")), FromUtf8(key));
        ASSERT_TRUE(LetEveryoneWrite(c.changeable));
        const std::string error = RefusalOf(folder, false);
        EXPECT_EQ(error.rfind(c.refusal, 0), 0u) << error;
        std::filesystem::remove_all(FromUtf8(folder));
    }
}

// Keys no private key belongs to, with "signatures" of fw.bin made from their public parts
// alone: the library verifies them (the point at infinity only libcrypto, not CNG), so the
// policy must refuse the keys.
TEST(TrustPolicy, AKeyThatMakesSignaturesForgeableIsRefusedThoughItsForgeryVerifies) {
    CheckedImage image;
    std::string error;
    ASSERT_TRUE(CheckImage(SigningFixture("fw.bin"), &image, &error)) << error;
    for (const char* forged : {"rsa-e1", "p256-infinity"}) {
        SCOPED_TRACE(forged);
        PublicKeyInfo info;
        ASSERT_TRUE(
            DecodePublicKey(SigningFixtureText(std::string(forged) + ".pem"), &info, &error))
            << error;
        const std::string forgery = SigningFixtureText(std::string(forged) + ".sig");
        std::vector<unsigned char> digest;
        for (size_t i = 0; i + 1 < image.sha256.size(); i += 2) {
            digest.push_back(
                static_cast<unsigned char>(std::stoi(image.sha256.substr(i, 2), nullptr, 16)));
        }
        if (std::string(forged) == "rsa-e1") {
            EXPECT_EQ(VerifyDigestSignature(info, digest, {forgery.begin(), forgery.end()}),
                      SignatureCheck::Good);
        }

        const KeyFolderOf keys({forged});
        EXPECT_EQ(
            RefusalOf(keys.Path(), true)
                .rfind("trusted key " + keys.PathOf(std::string(forged) + ".pem") + ": an ", 0),
            0u);
    }
}

// A signature is read as an image is: never anything but a regular file, never a large one.
TEST(TrustPolicy, ASignatureThatIsNoSmallRegularFileIsRefusedAtOnce) {
    const KeyFolderOf keys({"p256"});
    const TrustPolicy policy = ReadPolicy(keys);
    CheckedImage image;
    std::string error;
    ASSERT_TRUE(CheckImage(SigningFixture("fw.bin"), &image, &error)) << error;
    const TempFolder folder;
    const std::string large = folder.PathOf("large.sig");
    folder.WriteFile("large.sig", 65537);
    EXPECT_EQ(CheckImageTrust(image, policy, large).error,
              image.path + ": its signature " + large +
                  " cannot be read: larger than 64 KiB, which no signature is");
    const std::string notAFile = Utf8(folder.Path());
    EXPECT_EQ(CheckImageTrust(image, policy, notAFile).error,
              image.path + ": its signature " + notAFile + " cannot be read: not a regular file");
}

TEST(TrustPolicy, SignatureIsLookedForBesideTheImageUnlessNamed) {
    EXPECT_EQ(SignaturePathOf("/srv/fw.bin", ""), "/srv/fw.bin.sig");
    EXPECT_EQ(SignaturePathOf("/srv/fw.bin", "/tmp/x.sig"), "/tmp/x.sig");
}

enum class Verdict { Trusted, NoSignature, NotTrusted, Malformed };

struct ImageCase {
    const char* name;
    std::vector<std::string> keys;
    const char* signature; // the fixture placed as the signature; null: none
    bool named;            // given as --signature would, else beside the image
    bool imageChanged;     // one byte of the image differs from what was signed
    Verdict verdict;
    const char* signer; // the key expected to have signed; null: none
    friend void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }
};

constexpr Verdict T = Verdict::Trusted;
constexpr Verdict N = Verdict::NotTrusted;
constexpr Verdict M = Verdict::Malformed;

const ImageCase kImageCases[] = {
    {"beside", {"p256"}, "p256.sig", false, false, T, "p256"},
    {"named", {"rsa2048", "p256"}, "rsa-pss.sig", true, false, T, "rsa2048"},
    {"second_key", {"p256", "rsa4096"}, "rsa4096.sig", false, false, T, "rsa4096"},
    {"no_policy", {}, nullptr, false, false, T, nullptr},
    {"no_signature", {"p256"}, nullptr, false, false, Verdict::NoSignature, nullptr},
    {"other_key", {"p256"}, "other-p256.sig", false, false, N, nullptr},
    {"other_file", {"p256"}, "other-file.sig", false, false, N, nullptr},
    {"image_changed", {"p256"}, "p256.sig", false, true, N, nullptr},
    {"other_key_of_two", {"rsa2048", "p256"}, "other-p256.sig", false, false, N, nullptr},
    {"truncated", {"p256"}, "truncated.sig", false, false, M, nullptr},
    {"empty", {"p256", "rsa2048"}, "empty.sig", false, false, M, nullptr},
    {"garbage", {"p256", "rsa2048"}, "garbage.sig", false, false, M, nullptr},
};

class ImageUnderPolicy : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageUnderPolicy, IsSentOnlyWithATrustedKeysSignature) {
    const ImageCase& c = GetParam();
    const KeyFolderOf keys(c.keys);
    const TempFolder images;
    const std::string path = images.PathOf("fw.bin");
    std::filesystem::copy_file(FromUtf8(SigningFixture("fw.bin")), FromUtf8(path));
    if (c.imageChanged) {
        std::fstream file(FromUtf8(path), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file.put(static_cast<char>(~SigningFixtureText("fw.bin")[0]));
    }
    const std::string signature = SignaturePathOf(path, c.named ? images.PathOf("vendor.sig") : "");
    if (c.signature != nullptr) {
        std::filesystem::copy_file(FromUtf8(SigningFixture(c.signature)), FromUtf8(signature));
    }
    CheckedImage image;
    std::string error;
    ASSERT_TRUE(CheckImage(path, &image, &error)) << error;

    const TrustPolicy policy = ReadPolicy(keys);
    const ImageTrust trust = CheckImageTrust(image, policy, signature);
    switch (c.verdict) {
    case Verdict::Trusted:
        EXPECT_EQ(trust.error, "");
        break;
    case Verdict::NoSignature:
        EXPECT_EQ(trust.error, path + ": no signature: " + signature + " does not exist");
        break;
    case Verdict::NotTrusted:
        EXPECT_EQ(trust.error, path + ": the signature " + signature +
                                   " is not by a trusted key of " + keys.Path() +
                                   ", or not of this file");
        break;
    case Verdict::Malformed:
        EXPECT_EQ(trust.error, path + ": the signature " + signature + " is malformed");
        break;
    }
    ASSERT_EQ(trust.signer != nullptr, c.signer != nullptr);
    if (c.signer != nullptr) {
        EXPECT_EQ(trust.signer->path, keys.PathOf(std::string(c.signer) + ".pem"));
    }
}

INSTANTIATE_TEST_SUITE_P(Signatures, ImageUnderPolicy, ::testing::ValuesIn(kImageCases));

} // namespace
