// The exchange's check of the image it read against the digest the image was checked with:
// a device gets the whole image only when the two agree, and otherwise not even the last
// piece, but a reset.
#include "tests/support/upgrade_test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct CheckCase {
    const char* name;
    size_t imageBytes;
    bool expectedDigest; // the exchange expects the image's own digest, else another
    uint64_t bytesSent;  // of the image handed to the connection

    friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

const CheckCase kCheckCases[] = {
    {"expected", 10000, true, 10000},
    {"expected_empty", 0, true, 0},
    {"other_digest", 10000, false, 8192},
    // The only piece is the last: the device gets the header alone.
    {"other_digest_one_piece", 4096, false, 0},
    {"other_digest_one_byte_in_the_last_piece", 4097, false, 4096},
};

class ImageCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ImageCheckTest, TheDeviceGetsTheWholeImageOnlyWithTheExpectedDigest) {
    const CheckCase& c = GetParam();
    BootServiceOptions options;
    options.port = 0;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    const std::string digest = folder.WriteFile("image.bin", c.imageBytes);
    const std::string other = folder.WriteFile("other.bin", c.imageBytes + 1);

    ExchangeSettings settings;
    settings.expectedSha256 = c.expectedDigest ? digest : other;
    const ExchangeResult result = RunExchange(device.Port(), folder.PathOf("image.bin"), settings);

    EXPECT_EQ(result.sha256, digest);
    const BootSession session = OnlySession(device);
    EXPECT_EQ(session.headerBytes, 8);
    if (c.expectedDigest) {
        EXPECT_EQ(result.outcome, UpgradeOutcome::Succeeded);
        EXPECT_EQ(result.bytesSent, c.bytesSent);
        EXPECT_TRUE(session.imageComplete);
        EXPECT_EQ(session.sha256, digest);
    } else {
        EXPECT_EQ(result.failure, UpgradeFailure::ImageChanged);
        EXPECT_EQ(result.outcome, UpgradeOutcome::SendingFailed);
        EXPECT_STREQ(FailureCause(result.failure), "the image changed while it was sent");
        EXPECT_FALSE(session.imageComplete);
        // Counted as far as the device acknowledged it when the exchange stopped.
        EXPECT_LE(result.bytesSent, c.bytesSent);
        EXPECT_LE(session.imageBytes, c.bytesSent);
        EXPECT_TRUE(session.reset || !DeviceSeesResets());
    }
}

INSTANTIATE_TEST_SUITE_P(Upgrade, ImageCheckTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
