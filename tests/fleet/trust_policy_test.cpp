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

// A key folder holding copies of the named key fixtures ("p256" for p256.pem).
class KeyFolderOf {
public:
    explicit KeyFolderOf(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            Add(key + ".pem");
        }
    }
    void Add(const std::string& fixture) const {
        std::filesystem::copy_file(FromUtf8(SigningFixture(fixture)),
                                   m_folder.Path() / FromUtf8(fixture));
    }
    std::string Path() const { return Utf8(m_folder.Path()); }
    std::string PathOf(const std::string& name) const { return m_folder.PathOf(name); }

private:
    TempFolder m_folder;
};

TrustPolicy ReadPolicy(const KeyFolderOf& keys) {
    TrustPolicy policy;
    std::string error;
    EXPECT_TRUE(ReadTrustPolicy({keys.Path(), true}, &policy, &error)) << error;
    return policy;
}

TEST(TrustPolicy, WithoutTheDefaultFolderOrAKeyInItNothingIsAsked) {
    const TempFolder folder;
    TrustPolicy policy;
    std::string error;
    EXPECT_TRUE(ReadTrustPolicy({folder.PathOf("missing"), false}, &policy, &error)) << error;
    EXPECT_FALSE(policy.Enforced());

    const KeyFolderOf keys({});
    std::ofstream(FromUtf8(keys.PathOf("README.txt"))) << "keys go here\n";
    policy = ReadPolicy(keys);
    EXPECT_FALSE(policy.Enforced());
}

TEST(TrustPolicy, NamedFolderThatDoesNotExistIsAnError) {
    const TempFolder folder;
    TrustPolicy policy;
    std::string error;
    EXPECT_FALSE(ReadTrustPolicy({folder.PathOf("missing"), true}, &policy, &error));
    EXPECT_EQ(error, "trusted keys " + folder.PathOf("missing") + ": no such folder");
}

TEST(TrustPolicy, EveryPemFileOfTheFolderIsATrustedKey) {
    const KeyFolderOf keys({"rsa2048", "p256"});
    std::ofstream(FromUtf8(keys.PathOf("notes.txt"))) << "not a key\n";
    const TrustPolicy policy = ReadPolicy(keys);
    ASSERT_EQ(policy.keys.size(), 2u);
    EXPECT_EQ(policy.keys[0].path, keys.PathOf("p256.pem"));
    EXPECT_EQ(policy.keys[0].fingerprint, SigningFixtureText("p256.fingerprint").substr(0, 64));
    EXPECT_EQ(policy.keys[1].path, keys.PathOf("rsa2048.pem"));
}

// A key that cannot be used is not left out quietly: the policy would lose a key its owner
// meant to trust, or take what they did not mean.
TEST(TrustPolicy, AKeyFileThatIsNoAcceptedKeyFailsThePolicyNamingIt) {
    for (const char* bad : {"garbage.pem", "ed25519.pem", "private.pem"}) {
        const KeyFolderOf keys({"p256"});
        keys.Add(bad);
        TrustPolicy policy;
        std::string error;
        EXPECT_FALSE(ReadTrustPolicy({keys.Path(), false}, &policy, &error)) << bad;
        EXPECT_EQ(error.rfind("trusted key " + keys.PathOf(bad) + ": ", 0), 0u) << error;
    }
}

// As OpenSSH's StrictModes: keys that others could have swapped are no keys to trust.
TEST(TrustPolicy, AFolderOrKeyFileOthersMayChangeIsRefused) {
    for (const bool folder : {true, false}) {
        const KeyFolderOf keys({"p256"});
        const std::string changeable = folder ? keys.Path() : keys.PathOf("p256.pem");
        ASSERT_TRUE(LetEveryoneWrite(changeable));
        TrustPolicy policy;
        std::string error;
        EXPECT_FALSE(ReadTrustPolicy({keys.Path(), false}, &policy, &error));
        const std::string named = (folder ? "trusted keys " : "trusted key ") + changeable;
        EXPECT_EQ(error.rfind(named + ": refused, since ", 0), 0u) << error;
        EXPECT_FALSE(policy.Enforced());
    }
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
