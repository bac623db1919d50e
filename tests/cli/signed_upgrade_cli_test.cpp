// quarix-cli upgrade under a folder of trusted keys, end to end: with a good signature the
// devices get the image and the report names the key; otherwise the run ends before any
// connection, with one line saying why, and the devices get nothing. quarix-cli verify and keys
// check and read alike, with no device.
#include "fleet/trust_policy.h"
#include "report/fleet_report.h"
#include "tests/fleet/key_permissions.h"
#include "tests/support/child_process.h"
#include "tests/support/device_rack.h"
#include "tests/support/environment.h"
#include "tests/support/signing_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs the command-line program as a child process against simulated devices, with fixture keys,
// signatures and an image copied into temporary folders. SignedRun lays out the folders, builds
// the upgrade command and tells from the recorded sessions what reached the devices; a test checks
// these along with the exit status and the output. The parameterised suites repeat their cases
// with one device and with two. A table of refusals drives both upgrade and verify, whose messages
// must agree except for the command's name. Tests that need a machine without trusted keys look at
// the installed policy first and skip if there are any.
const std::string kCli = QUARIX_CLI;
const std::string kSendingFailed = "Error sending upgrade package";
// With the newline included, a match covers the line to its end.
const std::string kUnchecked = std::string(kUncheckedImageLine) + "\n";

// A SHA-256 digest is 32 bytes, so 64 hexadecimal digits; whatever follows them in the fixture,
// such as a newline, is dropped.
std::string Fingerprint(const std::string& key) {
    return SigningFixtureText(key + ".fingerprint").substr(0, 64);
}

// Simulated devices, a folder of trusted keys, and the image the keys' owners signed, with a
// signature beside it.
class SignedRun {
public:
    // The devices all answer with status 0, so a failed run comes from the program's own checks. A
    // signature is stored under the image's name plus ".sig", where upgrade looks when no
    // --signature is given; null leaves that place empty.
    SignedRun(size_t devices, const std::vector<std::string>& keys, const char* signature)
        : m_rack(std::vector<BootBehaviour>(devices, Answer(0))) {
        for (const std::string& key : keys) {
            Copy(key + ".pem", m_keys.PathOf(key + ".pem"));
        }
        Copy("fw.bin", Image());
        if (signature != nullptr) {
            Copy(signature, Image() + ".sig");
        }
    }

    // The copy throws if the target exists, so a fixture cannot silently replace a file already
    // laid out. The names are UTF-8 and are converted to paths for platforms whose native paths
    // are not.
    static void Copy(const std::string& fixture, const std::string& to) {
        std::filesystem::copy_file(FromUtf8(SigningFixture(fixture)), FromUtf8(to));
    }
    bool Started() const { return m_rack.Started(); }
    std::string Image() const { return m_images.PathOf("fw.bin"); }
    std::string Keys() const { return Utf8(m_keys.Path()); }
    std::string Key(const std::string& key) const { return m_keys.PathOf(key + ".pem"); }
    const TempFolder& Images() const { return m_images; }

    // The options go between the command and the targets, and the image comes last. A reply
    // timeout of 1 keeps a run short if a device stays silent.
    ChildResult Run(std::vector<std::string> options) const {
        std::vector<std::string> arguments = {"upgrade", "--reply-timeout", "1"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        for (const std::string& target : m_rack.Targets()) {
            arguments.push_back(target);
        }
        arguments.push_back(Image());
        return RunChild(kCli, arguments);
    }
    // Puts the key folder in front of the test's own options; tests that choose the folder by
    // environment, or choose none, call Run instead.
    ChildResult RunWithKeys(std::vector<std::string> options) const {
        options.insert(options.begin(), {"--trusted-keys", Keys()});
        return Run(options);
    }

    // Whether no device was contacted at all.
    bool NothingSent() const {
        // Asks for sessions rather than images, so a connection that was opened and then dropped
        // also counts as contact.
        for (size_t i = 0; i < m_rack.Size(); ++i) {
            if (!m_rack.Device(i).Sessions().empty()) {
                return false;
            }
        }
        return true;
    }
    // Whether every device got the whole signed image.
    bool AllGotTheImage() const {
        const std::string digest = SigningFixtureText("fw.bin.sha256");
        for (size_t i = 0; i < m_rack.Size(); ++i) {
            // Waits up to 5 s for a session to be recorded, since the child may end before the
            // device has noted it. The first session alone is compared, so after several runs this
            // speaks for the earliest one.
            if (!m_rack.Device(i).WaitForSessions(1, 5000) ||
                m_rack.Device(i).Sessions().front().sha256 != digest.substr(0, 64)) {
                return false;
            }
        }
        return true;
    }

private:
    DeviceRack m_rack;
    // The key folder has to be closed to other users, because the program refuses one they may
    // change. The image folder has no such need.
    TempFolder m_keys{TempPlace::KeptFromOthers};
    TempFolder m_images;
};

// One device takes the single upgrade's path, two the fleet's: both check alike.
class SignedCli : public ::testing::TestWithParam<size_t> {};

// Two keys are trusted and the signature belongs to the second, so the report has to name the key
// that matched and not just the first in the folder. The newline at the front of the expected text
// shows that the line begins there.
TEST_P(SignedCli, AGoodSignatureIsNamedAndTheImageSent) {
    const SignedRun run(GetParam(), {"rsa2048", "p256"}, "p256.sig");
    ASSERT_TRUE(run.Started());
    const ChildResult result = run.RunWithKeys({});
    SCOPED_TRACE(result);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.err.find("\nSigned by " + run.Key("p256") + " (SHA-256 of the key " +
                              Fingerprint("p256") + ")\n"),
              std::string::npos);
    EXPECT_TRUE(run.AllGotTheImage());
}

// No signature lies beside the image, so the one named by --signature must be the one used. Its
// key, rsa2048, is added next to rsa4096, which did not make it.
TEST_P(SignedCli, JsonNamesTheKeyRightAfterTheDigest) {
    const SignedRun run(GetParam(), {"rsa4096"}, nullptr);
    SignedRun::Copy("rsa-pss.sig", run.Images().PathOf("vendor.sig"));
    SignedRun::Copy("rsa2048.pem", run.Key("rsa2048"));
    const ChildResult result =
        run.RunWithKeys({"--json", "--signature", run.Images().PathOf("vendor.sig")});
    SCOPED_TRACE(result);
    EXPECT_EQ(result.exitStatus, 0);
    // The ordered type keeps the members as they were printed; plain nlohmann::json would sort
    // them by name and lose what this test is about.
    const nlohmann::ordered_json report = nlohmann::ordered_json::parse(result.out);
    EXPECT_EQ(report["signed_by"], Fingerprint("rsa2048"));
    std::vector<std::string> keys;
    for (const auto& member : report.items()) {
        keys.push_back(member.key());
    }
    const auto sha256 = std::find(keys.begin(), keys.end(), "sha256");
    // Both checks must hold before the next member is read, since sha256 could be absent or the
    // last one.
    ASSERT_NE(sha256, keys.end());
    ASSERT_NE(sha256 + 1, keys.end());
    EXPECT_EQ(*(sha256 + 1), "signed_by");
}

// A row has either a cause, for a fault told about the image, or an extra key file, for a fault
// told about that file.
struct RefusalCase {
    const char* name;
    std::vector<std::string> keys;
    const char* signature; // beside the image; null: none
    const char* extraKey;  // a further file in the key folder; null: none
    const char* cause;     // the stderr line after "IMAGE: " (or the key file's name)
    // Lets GoogleTest show the row's name in its messages in place of the raw bytes of the struct.
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

// In the last two rows the key p256 and the signature p256.sig are a pair that is accepted
// elsewhere, so the added key file alone ends the run: one bad file spoils the folder even when a
// good key would do.
const RefusalCase kRefusals[] = {
    {"no_signature", {"p256"}, nullptr, nullptr, "no signature: "},
    {"other_key", {"p256"}, "other-p256.sig", nullptr, "the signature "},
    {"other_file", {"p256", "rsa2048"}, "other-file.sig", nullptr, "the signature "},
    {"truncated", {"p256"}, "truncated.sig", nullptr, "the signature "},
    {"garbage", {"p256"}, "garbage.sig", nullptr, "the signature "},
    {"garbage_key_file", {"p256"}, "p256.sig", "garbage.pem", nullptr},
    {"ed25519_key_file", {"p256"}, "p256.sig", "ed25519.pem", nullptr},
};

class SignedCliRefusal : public ::testing::TestWithParam<std::tuple<size_t, RefusalCase>> {};

TEST_P(SignedCliRefusal, EndsBeforeAnyConnectionWithOneLineAndStatus4) {
    const auto& [devices, c] = GetParam();
    const SignedRun run(devices, c.keys, c.signature);
    ASSERT_TRUE(run.Started());
    // The key file as the program names it, with the platform's separator.
    const std::string extraKey =
        c.extraKey != nullptr ? Utf8(FromUtf8(run.Keys()) / c.extraKey) : "";
    // Copied after SignedRun has made the folder, but before the child reads it.
    if (c.extraKey != nullptr) {
        SignedRun::Copy(c.extraKey, extraKey);
    }
    const ChildResult result = run.RunWithKeys({});
    SCOPED_TRACE(result);
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(LastLine(result.out), kSendingFailed);
    const std::string named =
        c.cause != nullptr ? run.Image() + ": " + c.cause : "trusted key " + extraKey + ": ";
    // A search with rfind limited to position 0 asks whether the text starts with this. The rest
    // of the line is left open, because the cause in the table is only its beginning.
    EXPECT_EQ(result.err.rfind("quarix-cli upgrade: " + named, 0), 0u);
    // One newline means one line, so no further message and no usage hint may follow.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_TRUE(run.NothingSent());
}

// verify refuses what upgrade refuses, with the same line and status, and contacts nothing.
TEST_P(SignedCliRefusal, VerifyRefusesTheSameImageAlike) {
    const auto& [devices, c] = GetParam();
    const SignedRun run(devices, c.keys, c.signature);
    ASSERT_TRUE(run.Started());
    if (c.extraKey != nullptr) {
        SignedRun::Copy(c.extraKey, run.Keys() + "/" + c.extraKey);
    }
    const ChildResult upgrade = run.RunWithKeys({});
    // Verify takes the same folder and image but no targets, and finds the signature beside the
    // image just as upgrade does.
    const ChildResult verify =
        RunChild(kCli, {"verify", "--trusted-keys", run.Keys(), run.Image()});
    SCOPED_TRACE(verify);
    EXPECT_EQ(verify.exitStatus, upgrade.exitStatus);
    // The command's name is cut from the front of one message and replaced, so everything after it
    // must match to the letter. The ASSERT guards the cut: without that prefix the remainder would
    // mean nothing.
    const std::string told = "quarix-cli upgrade: ";
    ASSERT_EQ(upgrade.err.rfind(told, 0), 0u) << upgrade;
    EXPECT_EQ(verify.err, "quarix-cli verify: " + upgrade.err.substr(told.size()));
    EXPECT_EQ(verify.out, "");
    EXPECT_TRUE(run.NothingSent());
}

// Two rack sizes times seven rows give 14 cases for each of the two refusal tests.
INSTANTIATE_TEST_SUITE_P(Cli, SignedCliRefusal,
                         ::testing::Combine(::testing::Values(1u, 2u),
                                            ::testing::ValuesIn(kRefusals)));
INSTANTIATE_TEST_SUITE_P(Cli, SignedCli, ::testing::Values(1u, 2u));

TEST(SignedCliPolicy, TheEnvironmentNamesTheFolderAndAMissingOneIsAnError) {
    const SignedRun run(1, {"p256"}, nullptr);
    ASSERT_TRUE(run.Started());
    {
        // The child inherits the variable, and the block limits the life of the object that sets
        // it. The message about a missing signature shows that the folder was read and its key
        // taken into account.
        const ScopedEnvironment keys("QUARIX_TRUSTED_KEYS", run.Keys());
        const ChildResult result = run.Run({});
        EXPECT_EQ(result.exitStatus, 4) << result;
        EXPECT_EQ(result.err, "quarix-cli upgrade: " + run.Image() +
                                  ": no signature: " + run.Image() + ".sig does not exist\n");
    }
    const std::string missing = run.Keys() + "/missing";
    {
        const ScopedEnvironment keys("QUARIX_TRUSTED_KEYS", missing);
        const ChildResult result = run.Run({});
        EXPECT_EQ(result.exitStatus, 4) << result;
        EXPECT_EQ(result.err, "quarix-cli upgrade: trusted keys " + missing + ": no such folder\n");
    }
    // The same missing folder, now named by the option; it must end the run too, not count as a
    // folder without keys.
    const ChildResult result = run.Run({"--trusted-keys", missing});
    EXPECT_EQ(result.exitStatus, 4) << result;
    EXPECT_EQ(LastLine(result.out), kSendingFailed);
    EXPECT_TRUE(run.NothingSent());
}

TEST(SignedCliPolicy, AKeyFolderOthersMayChangeIsRefused) {
    const SignedRun run(1, {"p256"}, "p256.sig");
    ASSERT_TRUE(run.Started());
    // The key and the signature are a good pair, so the permissions alone can cause the refusal.
    ASSERT_TRUE(LetEveryoneWrite(run.Keys()));
    const ChildResult result = run.RunWithKeys({});
    SCOPED_TRACE(result);
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(
        result.err.rfind("quarix-cli upgrade: trusted keys " + run.Keys() + ": refused, since ", 0),
        0u);
    EXPECT_TRUE(run.NothingSent());
}

// A folder the user names must hold a key: one filed under another name, or none, would
// otherwise let the image go out unchecked.
TEST_P(SignedCli, ANamedFolderWithoutAKeyFileEndsTheRunBeforeAnyConnection) {
    // The empty name leaves the folder without files. The other two hold a real key under a name
    // that does not end in .pem; vendor.PEM shows that the ending is compared by case.
    for (const char* name : {"", "vendor.pub", "vendor.PEM"}) {
        SCOPED_TRACE(name);
        // Built anew for each name, so no key file from an earlier round is left in the folder.
        const SignedRun run(GetParam(), {}, "p256.sig");
        ASSERT_TRUE(run.Started());
        std::string cause = "trusted keys " + run.Keys() + ": holds no trusted key (*.pem)";
        if (*name != '\0') {
            const std::string key = Utf8(FromUtf8(run.Keys()) / name);
            SignedRun::Copy("p256.pem", key);
            cause =
                "trusted key " + key + ": not a key file: trusted keys are PEM files named *.pem";
        }
        // The folder is named once by the option and once by the variable, and both must be
        // refused with the same words. In the round with the option the variable is set to an
        // empty text.
        for (const bool byEnvironment : {false, true}) {
            const ScopedEnvironment keys("QUARIX_TRUSTED_KEYS", byEnvironment ? run.Keys() : "");
            const ChildResult result = byEnvironment ? run.Run({}) : run.RunWithKeys({});
            SCOPED_TRACE(result);
            EXPECT_EQ(result.exitStatus, 4);
            EXPECT_EQ(LastLine(result.out), kSendingFailed);
            EXPECT_EQ(result.err, "quarix-cli upgrade: " + cause + "\n");
        }
        EXPECT_TRUE(run.NothingSent());
    }
}

// With no trusted key installed the upgrade goes on as before, and says so once in text; only
// a signature given with no key to check it is a mistake.
TEST_P(SignedCli, WithoutATrustedKeyInstalledTheRunSaysTheImageIsNotChecked) {
    TrustPolicy installed;
    std::string error;
    // Asks for the policy that applies when no folder is named. If it cannot be read, or has keys
    // in it, the runs below would be checked or refused, so the test cannot say anything here.
    if (!ReadTrustPolicy(ChooseKeyFolder(""), &installed, &error) || installed.Enforced()) {
        GTEST_SKIP() << "trusted keys are installed on this machine: " << error;
    }
    const SignedRun run(GetParam(), {}, nullptr);
    ASSERT_TRUE(run.Started());
    ChildResult result = run.Run({});
    EXPECT_EQ(result.exitStatus, 0) << result;
    // The notice must open stderr, and the search from position 1 shows that it does not come a
    // second time.
    EXPECT_EQ(result.err.rfind(kUnchecked, 0), 0u) << result;
    EXPECT_EQ(result.err.find(kUnchecked, 1), std::string::npos) << result;

    result = run.Run({"--json"});
    EXPECT_EQ(result.exitStatus, 0) << result;
    // In JSON the null member carries the message, so the notice is not expected on stderr.
    EXPECT_TRUE(nlohmann::json::parse(result.out)["signed_by"].is_null()) << result;
    EXPECT_EQ(result.err.find(kUnchecked), std::string::npos) << result;
    EXPECT_TRUE(run.AllGotTheImage());

    // That file does not exist either, but the missing key is reported first, as a usage error
    // with status 2 instead of the 4 of a refused image.
    result = run.Run({"--signature", run.Image() + ".sig"});
    EXPECT_EQ(result.exitStatus, 2) << result;
    EXPECT_EQ(result.err.rfind("quarix-cli upgrade: --signature: there is no trusted key to "
                               "check it with in " +
                                   installed.folder,
                               0),
              0u)
        << result;
}

TEST(ImageCommands, VerifyPrintsTheSizeTheDigestAndTheSigner) {
    const SignedRun run(1, {"rsa2048", "p256"}, "p256.sig");
    ASSERT_TRUE(run.Started());
    // Read from the copied file, so the expected text follows the fixture if its length changes.
    const std::string size = std::to_string(std::filesystem::file_size(FromUtf8(run.Image())));
    const std::string digest = SigningFixtureText("fw.bin.sha256").substr(0, 64);
    const ChildResult verify =
        RunChild(kCli, {"verify", "--trusted-keys", run.Keys(), run.Image()});
    SCOPED_TRACE(verify);
    EXPECT_EQ(verify.exitStatus, 0);
    // The whole output is compared: the size, then the digest and the path with two spaces between
    // them, then the signer.
    EXPECT_EQ(verify.out, run.Image() + ": " + size + " bytes\nSHA-256 " + digest + "  " +
                              run.Image() + "\nSigned by " + run.Key("p256") +
                              " (SHA-256 of the key " + Fingerprint("p256") + ")\n");
    EXPECT_EQ(verify.err, "");
    // Another signature file, named as upgrade names it.
    SignedRun::Copy("rsa-pss.sig", run.Images().PathOf("vendor.sig"));
    // The signature by p256 still lies beside the image. The signer changes to rsa2048, which
    // shows that the named file takes its place.
    const ChildResult named = RunChild(kCli, {"verify", "--trusted-keys", run.Keys(), "--signature",
                                              run.Images().PathOf("vendor.sig"), run.Image()});
    EXPECT_EQ(named.exitStatus, 0) << named;
    EXPECT_EQ(LastLine(named.out), "Signed by " + run.Key("rsa2048") + " (SHA-256 of the key " +
                                       Fingerprint("rsa2048") + ")");
    EXPECT_TRUE(run.NothingSent());
}

TEST(ImageCommands, KeysListsTheFolderInForceAndEachKey) {
    const SignedRun run(1, {"rsa2048", "p256"}, nullptr);
    ASSERT_TRUE(run.Started());
    // The key p256 is expected first although rsa2048 was copied first, so the list does not
    // follow the order in which the files were made.
    const std::string listed = run.Key("p256") + "  ECDSA P-256  SHA-256 " + Fingerprint("p256") +
                               "\n" + run.Key("rsa2048") + "  RSA 2048 bits  SHA-256 " +
                               Fingerprint("rsa2048") +
                               "\nSignatures are checked: every upgrade needs a good signature "
                               "by one of these keys\n";
    const ChildResult named = RunChild(kCli, {"keys", "--trusted-keys", run.Keys()});
    EXPECT_EQ(named.exitStatus, 0) << named;
    EXPECT_EQ(named.out, "Key folder: " + run.Keys() + " (named by --trusted-keys)\n" + listed);
    // Set after the first run, so that the two runs differ in how the folder was named. The list
    // must stay the same and only the note in brackets may change.
    const ScopedEnvironment environment("QUARIX_TRUSTED_KEYS", run.Keys());
    const ChildResult byEnvironment = RunChild(kCli, {"keys"});
    EXPECT_EQ(byEnvironment.exitStatus, 0) << byEnvironment;
    EXPECT_EQ(byEnvironment.out,
              "Key folder: " + run.Keys() + " (named by $QUARIX_TRUSTED_KEYS)\n" + listed);
}

// A folder upgrade would refuse is refused alike: others may change it, or it holds no key.
TEST(ImageCommands, KeysRefusesTheFoldersUpgradeRefuses) {
    // The first round has a good key in a folder open to all, the second a closed folder with no
    // key, so each has a single reason to be refused.
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "others may change it" : "no key");
        const SignedRun run(
            1, writable ? std::vector<std::string>{"p256"} : std::vector<std::string>{},
            "p256.sig");
        ASSERT_TRUE(run.Started());
        if (writable) {
            ASSERT_TRUE(LetEveryoneWrite(run.Keys()));
        }
        const ChildResult upgrade = run.RunWithKeys({});
        const ChildResult keys = RunChild(kCli, {"keys", "--trusted-keys", run.Keys()});
        SCOPED_TRACE(keys);
        EXPECT_EQ(upgrade.exitStatus, 4) << upgrade;
        EXPECT_EQ(keys.exitStatus, 4);
        const std::string told = "quarix-cli upgrade: ";
        ASSERT_EQ(upgrade.err.rfind(told, 0), 0u) << upgrade;
        // As with verify, the message must be the same from the end of the command's name onwards.
        // Nothing may be listed on stdout, so a script cannot take a refused folder for a usable
        // one.
        EXPECT_EQ(keys.err, "quarix-cli keys: " + upgrade.err.substr(told.size()));
        EXPECT_EQ(keys.out, "");
    }
}

// With no key installed, keys and verify say nothing is checked.
TEST(ImageCommands, WithoutATrustedKeyInstalledNothingIsChecked) {
    TrustPolicy installed;
    std::string error;
    // The same guard as for upgrade: with keys installed on this machine, or a folder that cannot
    // be read, the texts below would not apply.
    if (!ReadTrustPolicy(ChooseKeyFolder(""), &installed, &error) || installed.Enforced()) {
        GTEST_SKIP() << "trusted keys are installed on this machine: " << error;
    }
    const ChildResult keys = RunChild(kCli, {"keys"});
    EXPECT_EQ(keys.exitStatus, 0) << keys;
    // The reason given depends on the machine, so the test looks for the default folder itself and
    // expects the wording that fits.
    const std::vector<std::string> lines = {
        "Key folder: " + installed.folder + " (the default folder)",
        std::string("Signatures are not checked: the default folder ") +
            (std::filesystem::is_directory(FromUtf8(installed.folder)) ? "holds no key"
                                                                       : "does not exist")};
    EXPECT_EQ(keys.out, lines[0] + "\n" + lines[1] + "\n");
    const SignedRun run(1, {}, nullptr);
    ASSERT_TRUE(run.Started());
    const ChildResult verify = RunChild(kCli, {"verify", run.Image()});
    EXPECT_EQ(verify.exitStatus, 0) << verify;
    // The first newline plus 1 is where the second line starts, so the notice must follow directly
    // after the line with the size. If the notice were missing, the left side would be npos and
    // the check would fail.
    EXPECT_EQ(verify.out.find(kUnchecked), verify.out.find('\n') + 1) << verify;
    // A signature with no key to check it against is a usage error here too, where the same image
    // without one has just passed with status 0.
    const ChildResult signature =
        RunChild(kCli, {"verify", "--signature", run.Image() + ".sig", run.Image()});
    EXPECT_EQ(signature.exitStatus, 2) << signature;
}

} // namespace
