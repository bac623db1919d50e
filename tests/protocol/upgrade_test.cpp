// The upgrade exchange end to end against the simulated device: every verdict the device
// can give (or not give), and what the tool makes of it.
#include "tests/support/upgrade_test_support.h"

#include "net/socket_api.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct VerdictCase {
    const char* name;
    BootBehaviour behaviour;
    size_t imageBytes;
    int waits; // seconds of the verdict wait
    UpgradeFailure expectedFailure;
    UpgradeOutcome expected;
    int minWaitMs; // the verdict wait takes at least this long
    int maxWaitMs; // and at most this long (generous: loaded machines, Wine)
};

const VerdictCase kVerdictCases[] = {
    {"accepted", {}, 100000, 100, UpgradeFailure::None, UpgradeOutcome::Succeeded, 0, 1500},
    {"empty_image_accepted", {}, 0, 100, UpgradeFailure::None, UpgradeOutcome::Succeeded, 0, 1500},
    {"device_side_failure",
     {.status = 1},
     5000,
     100,
     UpgradeFailure::None,
     UpgradeOutcome::DeviceFailed,
     0,
     1500},
    {"wrong_magic_with_status_0",
     {.wrongMagic = true},
     5000,
     100,
     UpgradeFailure::None,
     UpgradeOutcome::Failed,
     0,
     1500},
    // Answers after two of the 1-second waits have passed.
    {"late_verdict_within_the_waits",
     {.replyDelayMs = 2200},
     5000,
     4,
     UpgradeFailure::None,
     UpgradeOutcome::Succeeded,
     2000,
     3900},
    {"verdict_after_the_waits",
     {.replyDelayMs = 3500},
     5000,
     2,
     UpgradeFailure::NoReply,
     UpgradeOutcome::NoReply,
     1900,
     3400},
    {"no_verdict",
     {.verdict = BootVerdict::NoReply},
     5000,
     2,
     UpgradeFailure::NoReply,
     UpgradeOutcome::NoReply,
     1900,
     3400},
    {"no_waits_at_all",
     {.verdict = BootVerdict::NoReply},
     5000,
     0,
     UpgradeFailure::NoReply,
     UpgradeOutcome::NoReply,
     0,
     200},
    // A closed connection makes the socket readable: the end comes at once, not after 100 s.
    {"closed_without_verdict",
     {.verdict = BootVerdict::Close},
     5000,
     100,
     UpgradeFailure::ReplyShort,
     UpgradeOutcome::Failed,
     0,
     1500},
    // The reply wait gives up once 2 s pass without the rest of the verdict.
    {"half_verdict_then_silence",
     {.verdict = BootVerdict::HalfReply},
     5000,
     100,
     UpgradeFailure::ReplyShort,
     UpgradeOutcome::Failed,
     1900,
     3900},
};

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, OutcomeFollowsTheDevicesAnswer) {
    const VerdictCase& c = GetParam();
    BootServiceOptions options;
    options.port = 0;
    options.behaviour = c.behaviour;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    const std::string digest = folder.WriteFile("image.bin", c.imageBytes);

    ExchangeSettings settings;
    settings.limits.replyTimeoutMs = c.waits * 1000;
    const ExchangeResult result = RunExchange(device.Port(), folder.PathOf("image.bin"), settings);

    ASSERT_TRUE(result.WholeImageSent());
    EXPECT_EQ(result.failure, c.expectedFailure);
    EXPECT_EQ(result.outcome, c.expected) << DescribeUpgradeOutcome(result.outcome).text;
    EXPECT_GE(result.waitMs, c.minWaitMs);
    EXPECT_LE(result.waitMs, c.maxWaitMs);
    if (c.expectedFailure == UpgradeFailure::None) {
        EXPECT_EQ(result.reply.status, c.behaviour.status);
        EXPECT_EQ(result.reply.magic == UPGRADE_MAGIC, !c.behaviour.wrongMagic);
    }

    const BootSession session = OnlySession(device);
    EXPECT_TRUE(session.magicOk);
    EXPECT_EQ(session.length, c.imageBytes);
    EXPECT_TRUE(session.imageComplete);
    EXPECT_EQ(session.sha256, digest);
}

INSTANTIATE_TEST_SUITE_P(Upgrade, VerdictTest, ::testing::ValuesIn(kVerdictCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpgradeTransfer, HeaderCarriesMagicAndBigEndianLength) {
    BootServiceOptions options;
    options.port = 0;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    folder.WriteFile("image.bin", 0x012345);

    ASSERT_EQ(RunExchange(device.Port(), folder.PathOf("image.bin")).outcome,
              UpgradeOutcome::Succeeded);

    const BootSession session = OnlySession(device);
    const unsigned char expected[8] = {0xAA, 0xCC, 0xDD, 0x03, 0x00, 0x01, 0x23, 0x45};
    ASSERT_EQ(session.headerBytes, 8);
    EXPECT_TRUE(std::equal(expected, expected + 8, session.header));
}

// Progress counts what the device acknowledged: it rises from the header to the whole image.
TEST(UpgradeTransfer, ProgressRisesToTheWholeImage) {
    BootServiceOptions options;
    options.port = 0;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    const std::string digest = folder.WriteFile("image.bin", 4097);

    const ExchangeResult result = RunExchange(device.Port(), folder.PathOf("image.bin"));

    ASSERT_EQ(result.outcome, UpgradeOutcome::Succeeded);
    ASSERT_GE(result.progress.size(), 2u);
    EXPECT_EQ(result.progress.front(), std::make_pair(uint64_t{0}, uint64_t{4097}));
    EXPECT_EQ(result.progress.back(), std::make_pair(uint64_t{4097}, uint64_t{4097}));
    for (size_t i = 1; i < result.progress.size(); ++i) {
        EXPECT_GT(result.progress[i].first, result.progress[i - 1].first);
        EXPECT_EQ(result.progress[i].second, 4097u);
    }
    EXPECT_EQ(result.bytesSent, 4097u);
    const BootSession session = OnlySession(device);
    EXPECT_EQ(session.imageBytes, 4097u);
    EXPECT_EQ(session.sha256, digest);
}

TEST(UpgradeTransfer, NoConnectionWhenNothingListens) {
    const uint16_t port = UnusedPort();
    ASSERT_NE(port, 0);
    TempFolder folder;
    folder.WriteFile("image.bin", 10);
    const ExchangeResult result = RunExchange(port, folder.PathOf("image.bin"));
    EXPECT_EQ(result.failure, UpgradeFailure::NotConnected);
    EXPECT_EQ(result.outcome, UpgradeOutcome::NotConnected);
    EXPECT_STREQ(DescribeUpgradeOutcome(result.outcome).text, "Failed to connect device");
}

// The device misbehaves while the image is on its way. Small socket buffers on both ends
// make the device's pace reach the sender after a few kilobytes instead of megabytes.
struct TransferCase {
    const char* name;
    BootBehaviour behaviour;
    size_t imageBytes;
    int pieceBudgetMs;
    UpgradeFailure expectedFailure;
    int minSendMs;
};

const TransferCase kTransferCases[] = {
    {"stall_longer_than_the_piece_budget",
     {.stallMs = 4000, .stallAfterBytes = 65536},
     1 << 20,
     1000,
     UpgradeFailure::PieceNotSent,
     900},
    {"stall_shorter_than_the_piece_budget",
     {.stallMs = 700, .stallAfterBytes = 65536},
     1 << 20,
     3000,
     UpgradeFailure::None,
     600},
    // However slow, a transfer that keeps moving never runs out of budget.
    {"slow_but_steady_device",
     {.readRateBytesPerSecond = 150000},
     300000,
     1000,
     UpgradeFailure::None,
     1500},
    {"reset_mid_image",
     {.resetAfterBytes = 32768},
     1 << 20,
     20000,
     UpgradeFailure::PieceNotSent,
     0},
};

class TransferTest : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferTest, SendingEndsAsTheDevicePaces) {
    const TransferCase& c = GetParam();
    BootServiceOptions options;
    options.port = 0;
    options.behaviour = c.behaviour;
    options.receiveBufferBytes = 8192;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    const std::string digest = folder.WriteFile("image.bin", c.imageBytes);

    ExchangeSettings settings;
    settings.limits.pieceBudgetMs = c.pieceBudgetMs;
    settings.sendBufferBytes = 8192;
    const ExchangeResult result = RunExchange(device.Port(), folder.PathOf("image.bin"), settings);

    EXPECT_EQ(result.failure, c.expectedFailure);
    EXPECT_GE(result.sendMs, c.minSendMs);
    const BootSession session = OnlySession(device);
    if (c.expectedFailure == UpgradeFailure::None) {
        EXPECT_EQ(result.outcome, UpgradeOutcome::Succeeded);
        EXPECT_EQ(session.sha256, digest);
    } else {
        EXPECT_EQ(result.outcome, UpgradeOutcome::SendingFailed);
        EXPECT_STREQ(DescribeUpgradeOutcome(result.outcome).text, "Error sending upgrade package");
        EXPECT_FALSE(session.imageComplete);
    }
}

INSTANTIATE_TEST_SUITE_P(Upgrade, TransferTest, ::testing::ValuesIn(kTransferCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What an observer is told of one exchange, step by step.
class StepLog : public UpgradeObserver {
public:
    void Connecting() override { steps.push_back("connecting"); }
    void Connected(Socket s) override {
        m_socket = s;
        steps.push_back("connected");
    }
    void Sending() override { steps.push_back("sending"); }
    // The first report of a run is a step; how far the acknowledgements got is kept apart.
    void Sent(uint64_t sent, uint64_t total) override {
        if (steps.back().rfind("sent ", 0) != 0) {
            steps.push_back("sent " + std::to_string(sent) + "/" + std::to_string(total));
        }
        lastSent = sent;
    }
    void Waiting() override { steps.push_back("waiting"); }
    // The dialog shows its message boxes here, before the connection closes.
    void Finished(const UpgradeResult& result) override {
        const bool open = m_socket != kNoSocket && WaitSocket(m_socket, 1, 0) > 0;
        steps.push_back(std::string("finished ") + DescribeUpgradeOutcome(result.outcome).name +
                        (open ? ", connection open" : ""));
    }

    std::vector<std::string> steps;
    uint64_t lastSent = 0;

private:
    Socket m_socket = kNoSocket;
};

TEST(UpgradeExchange, ReportsEachStepInOrderWithTheConnectionOpenAtTheEnd) {
    BootServiceOptions options;
    options.port = 0;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    const uint16_t nobody = UnusedPort();
    TempFolder folder;
    const std::string digest = folder.WriteFile("image.bin", 4097);
    FirmwareFile file;
    ASSERT_TRUE(OpenFirmwareFile(folder.PathOf("image.bin").c_str(), &file));
    const struct {
        uint16_t port;
        std::string expectedSha256;
        std::vector<std::string> steps;
        uint64_t minSent; // of the image, as far as the device acknowledged it
        uint64_t maxSent;
    } cases[] = {
        {device.Port(),
         digest,
         {"connecting", "connected", "sending", "sent 0/4097", "waiting",
          "finished succeeded, connection open"},
         4097,
         4097},
        // The image read is not the one expected: its last piece stays here.
        {device.Port(),
         std::string(64, '0'),
         {"connecting", "connected", "sending", "sent 0/4097",
          "finished sending_failed, connection open"},
         0,
         4096},
        {nobody, digest, {"connecting", "finished not_connected"}, 0, 0},
    };
    UpgradeLimits limits;
    limits.connectMs = 500; // a refused connection takes the whole limit
    for (const auto& c : cases) {
        StepLog log;
        const UpgradeResult result =
            RunUpgrade("127.0.0.1", c.port, file, log, limits, c.expectedSha256);
        EXPECT_EQ(log.steps, c.steps);
        EXPECT_EQ(result.bytesSent, log.lastSent);
        EXPECT_GE(result.bytesSent, c.minSent);
        EXPECT_LE(result.bytesSent, c.maxSent);
    }
    // Both connections were closed once the exchange ended.
    EXPECT_TRUE(device.WaitForSessions(2, 10000));
}

TEST(UpgradeOutcomeTable, EveryOutcomeHasItsOwnNameAndText) {
    // Only the two interrupted outcomes share their name; each has its text.
    std::set<std::string> names;
    std::set<std::string> texts;
    for (const UpgradeOutcomeDescription& row : UpgradeOutcomeTable()) {
        EXPECT_EQ(&DescribeUpgradeOutcome(row.outcome), &row);
        EXPECT_TRUE(texts.insert(row.text).second) << row.text;
        if (!names.insert(row.name).second) {
            EXPECT_STREQ(row.name, "interrupted");
        }
    }
    EXPECT_EQ(names.size(), UpgradeOutcomeTable().size() - 1);
}

} // namespace
