// What only POSIX has in a key folder: FIFOs, symbolic links, other users' files and sticky
// folders. Each is refused with the entry or the folder named, or followed only where nobody
// but the user and root may change anything on the way.
#include "fleet/trust_policy.h"

#include "tests/support/signing_fixtures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

namespace {

constexpr uid_t kAnotherUser = 4242;

// A kept folder holding the key folder keys/ and whatever else a case puts beside it.
class KeyPlace {
public:
    KeyPlace() { std::filesystem::create_directory(m_place.Path() / "keys"); }
    std::string Keys() const { return m_place.PathOf("keys"); }
    std::string PathOf(const std::string& name) const { return m_place.PathOf(name); }
    void Copy(const std::string& fixture, const std::string& to) const {
        std::filesystem::copy_file(FromUtf8(SigningFixture(fixture)), FromUtf8(PathOf(to)));
    }
    void Link(const std::string& target, const std::string& name) const {
        std::filesystem::create_symlink(FromUtf8(target), FromUtf8(PathOf(name)));
    }
    void Folder(const std::string& name, mode_t mode = 0755) const {
        ASSERT_EQ(mkdir(PathOf(name).c_str(), 0755), 0);
        ASSERT_EQ(chmod(PathOf(name).c_str(), mode), 0);
    }
    // The error of reading keys/ as the default folder; "" when it was read.
    std::string Read(TrustPolicy* policy) const {
        std::string error;
        return ReadTrustPolicy({Keys(), false}, policy, &error) ? "" : error;
    }

private:
    TempFolder m_place{TempPlace::KeptFromOthers};
};

TEST(KeyFolderPosix, AFifoOrALinkThatLeadsNowhereIsRefusedAtOnceNamingIt) {
    struct Case {
        const char* what;
        std::string cause;
    } cases[] = {{"fifo", "a FIFO, not a key file"},
                 {"dangling", "a symbolic link that leads nowhere"}};
    for (const Case& c : cases) {
        const KeyPlace place;
        place.Copy("p256.pem", "keys/p256.pem");
        if (std::string(c.what) == "fifo") {
            ASSERT_EQ(mkfifo(place.PathOf("keys/vendor.pem").c_str(), 0644), 0);
        } else {
            place.Link("../missing.pem", "keys/vendor.pem");
        }
        TrustPolicy policy;
        auto read = std::async(std::launch::async, [&] { return place.Read(&policy); });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Lets a read that waits for a writer end, so that the case fails rather than hangs.
            close(open(place.PathOf("keys/vendor.pem").c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << c.what << ": the folder's read waited";
        }
        EXPECT_EQ(read.get(), "trusted key " + place.PathOf("keys/vendor.pem") + ": " + c.cause);
        EXPECT_FALSE(policy.Enforced());
    }
}

TEST(KeyFolderPosix, ALinkIsFollowedThroughFoldersKeptFromOthers) {
    const KeyPlace place;
    place.Folder("shared");
    place.Folder("shared/vendor");
    place.Copy("p256.pem", "shared/vendor/p256.pem");
    place.Link(place.PathOf("shared"), "elsewhere");
    place.Link("../elsewhere/vendor/p256.pem", "keys/vendor.pem");
    TrustPolicy policy;
    ASSERT_EQ(place.Read(&policy), "");
    ASSERT_EQ(policy.keys.size(), 1u);
    EXPECT_EQ(policy.keys[0].path, place.PathOf("keys/vendor.pem"));
    EXPECT_EQ(policy.keys[0].fingerprint, SigningFixtureText("p256.fingerprint").substr(0, 64));
}

// Another user who may write a folder the link goes through could exchange the key under it
// between any check by name and the read.
TEST(KeyFolderPosix, ALinkThroughAFolderOthersMayWriteOrToTheirFileIsRefused) {
    for (const mode_t mode : {mode_t{0777}, mode_t{01777}, mode_t{0775}}) {
        const KeyPlace place;
        place.Folder("shared", mode);
        place.Copy("p256.pem", "shared/p256.pem");
        place.Link(place.PathOf("shared/p256.pem"), "keys/vendor.pem");
        TrustPolicy policy;
        const std::string error = place.Read(&policy);
        EXPECT_EQ(error.rfind("trusted key " + place.PathOf("keys/vendor.pem") +
                                  ": refused, since the folder " + place.PathOf("shared") +
                                  " on the way to it may be written by others than its owner",
                              0),
                  0u)
            << error;
        EXPECT_FALSE(policy.Enforced());
    }
    const KeyPlace place;
    place.Copy("p256.pem", "p256.pem");
    ASSERT_EQ(chmod(place.PathOf("p256.pem").c_str(), 0666), 0);
    place.Link("../p256.pem", "keys/vendor.pem");
    TrustPolicy policy;
    EXPECT_EQ(place.Read(&policy), "trusted key " + place.PathOf("keys/vendor.pem") +
                                       ": refused, since it may be written by others than its "
                                       "owner (mode 0666)");
}

// As /tmp is: the sticky bit keeps others from removing the folder, not from having made it.
TEST(KeyFolderPosix, AKeyFolderInAStickyFolderEveryoneMayWriteIsRefused) {
    const KeyPlace place;
    place.Folder("tmp", 01777);
    place.Folder("tmp/keys");
    place.Copy("p256.pem", "tmp/keys/p256.pem");
    TrustPolicy policy;
    std::string error;
    EXPECT_FALSE(ReadTrustPolicy({place.PathOf("tmp/keys"), true}, &policy, &error));
    EXPECT_EQ(error, "trusted keys " + place.PathOf("tmp/keys") + ": refused, since the folder " +
                         place.PathOf("tmp") +
                         " on the way to it may be written by others than its owner (mode 1777)");
}

TEST(KeyFolderPosix, AnotherUsersKeyFileOrFolderIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    for (const char* given : {"keys/p256.pem", "keys", ""}) {
        const KeyPlace place;
        place.Copy("p256.pem", "keys/p256.pem");
        ASSERT_EQ(chown(place.PathOf(given).c_str(), kAnotherUser, static_cast<gid_t>(-1)), 0);
        TrustPolicy policy;
        const std::string error = place.Read(&policy);
        EXPECT_NE(error.find(" belongs to user 4242, neither root nor the user running this "
                             "program"),
                  std::string::npos)
            << error;
        EXPECT_FALSE(policy.Enforced());
        ASSERT_EQ(chown(place.PathOf(given).c_str(), 0, static_cast<gid_t>(-1)), 0);
    }
}

TEST(KeyFolderPosix, AFifoAsTheSignatureIsRefusedAtOnce) {
    const KeyPlace place;
    place.Copy("p256.pem", "keys/p256.pem");
    place.Copy("fw.bin", "fw.bin");
    ASSERT_EQ(mkfifo(place.PathOf("fw.bin.sig").c_str(), 0644), 0);
    TrustPolicy policy;
    ASSERT_EQ(place.Read(&policy), "");
    CheckedImage image;
    std::string error;
    ASSERT_TRUE(CheckImage(place.PathOf("fw.bin"), &image, &error)) << error;
    auto check = std::async(std::launch::async, [&] {
        return CheckImageTrust(image, policy, place.PathOf("fw.bin.sig")).error;
    });
    if (check.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        close(open(place.PathOf("fw.bin.sig").c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the signature's read waited for a writer";
    }
    EXPECT_EQ(check.get(), place.PathOf("fw.bin") + ": its signature " +
                               place.PathOf("fw.bin.sig") + " cannot be read: not a regular file");
}

} // namespace
