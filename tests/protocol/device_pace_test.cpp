// The exchange keeps the device's pace, not that of the system's buffers: progress counts what
// the device acknowledged, and the verdict wait begins once the device has the whole image.
// The devices keep the small receive window of an embedded network stack, so that most of an
// image can sit in the sender's buffers while the device is still reading.
#include "tests/support/upgrade_test_support.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

namespace {

constexpr int kDeviceWindow = 16384;
// What the device's stack (and, where the system cannot tell the acknowledged bytes, the
// sender's bounded buffer) may hold beyond what the device has read.
constexpr uint64_t kBuffered = 4 * kDeviceWindow;

struct PaceCase {
    const char* name;
    BootBehaviour behaviour;
    size_t imageBytes;
    int replyWaits;
    int pieceBudgetMs;
    UpgradeFailure expectedFailure;
    int minSendMs;    // from the first byte sent to the verdict wait, or to the failure
    uint64_t minSent; // of the image, as far as the device acknowledged it
    uint64_t maxSent;

    friend void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }
};

const PaceCase kPaceCases[] = {
    // 400 kB take the device 2 s; the verdict wait of 1 s begins once it has them.
    {"slow_device_and_a_short_verdict_wait",
     {.readRateBytesPerSecond = 200000},
     400000,
     1,
     20000,
     UpgradeFailure::None,
     1500,
     400000,
     400000},
    // The device stops reading while most of the image is still queued here: the queue does not
    // shrink for the piece budget.
    {"stall_with_the_image_queued",
     {.stallMs = 4000, .stallAfterBytes = 65536},
     400000,
     100,
     1000,
     UpgradeFailure::PieceNotSent,
     900,
     65536,
     65536 + kBuffered},
    // However much the buffers took, a device that resets after 100 kB had about 100 kB (its
    // last acknowledgement may have waited to be sent with more, and never was).
    {"reset_after_100_kB",
     {.resetAfterBytes = 100000},
     2000000,
     100,
     20000,
     UpgradeFailure::PieceNotSent,
     0,
     100000 - kDeviceWindow,
     100000 + kBuffered},
};

class DevicePaceTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(DevicePaceTest, ProgressAndTheVerdictWaitFollowTheDevice) {
    const PaceCase& c = GetParam();
    BootServiceOptions options;
    options.port = 0;
    options.behaviour = c.behaviour;
    options.receiveBufferBytes = kDeviceWindow;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    const std::string digest = folder.WriteFile("image.bin", c.imageBytes);

    ExchangeSettings settings;
    settings.limits.replyTimeoutMs = c.replyWaits * 1000;
    settings.limits.pieceBudgetMs = c.pieceBudgetMs;
    const ExchangeResult result = RunExchange(device.Port(), folder.PathOf("image.bin"), settings);

    EXPECT_EQ(result.failure, c.expectedFailure);
    EXPECT_GE(result.sendMs, c.minSendMs);
    EXPECT_GE(result.bytesSent, c.minSent);
    EXPECT_LE(result.bytesSent, c.maxSent);
    ASSERT_FALSE(result.progress.empty());
    EXPECT_EQ(result.progress.back().first, result.bytesSent);
    for (size_t i = 1; i < result.progress.size(); ++i) {
        EXPECT_GT(result.progress[i].first, result.progress[i - 1].first);
    }
    const BootSession session = OnlySession(device);
    if (c.expectedFailure == UpgradeFailure::None) {
        EXPECT_EQ(result.outcome, UpgradeOutcome::Succeeded);
        EXPECT_EQ(session.sha256, digest);
    } else {
        EXPECT_EQ(result.outcome, UpgradeOutcome::SendingFailed);
        EXPECT_FALSE(session.imageComplete);
    }
}

INSTANTIATE_TEST_SUITE_P(Upgrade, DevicePaceTest, ::testing::ValuesIn(kPaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that gives its verdict as soon as it has the header and reads nothing more, as one
// that refuses an image by its size would; it holds the connection until it is let go.
class HastyDevice {
public:
    explicit HastyDevice(uint32_t status) : m_status(status) {
        m_listener = OpenSocket(SOCK_STREAM);
        setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kDeviceWindow),
                   sizeof kDeviceWindow);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr("127.0.0.1");
        socklen_t length = sizeof local;
        if (bind(m_listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
            listen(m_listener, 1) == 0 &&
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            m_port = ntohs(local.sin_port);
            m_thread = std::thread([this] { Serve(); });
        }
    }
    ~HastyDevice() {
        m_letGo = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        closesocket(m_listener);
    }
    HastyDevice(const HastyDevice&) = delete;
    HastyDevice& operator=(const HastyDevice&) = delete;

    uint16_t Port() const { return m_port; }

private:
    void Serve() {
        if (WaitSocket(m_listener, 0, 10000) <= 0) {
            return;
        }
        const Socket s = accept(m_listener, nullptr, nullptr);
        if (s == kNoSocket) {
            return;
        }
        SetNonBlocking(s, 1);
        char header[kUpgradeHeaderSize];
        unsigned char reply[kUpgradeReplySize];
        EncodeUpgradeReply(UpgradeReply{UPGRADE_MAGIC, m_status}, reply);
        if (RecvAll(s, header, kUpgradeHeaderSize, 5000) == kUpgradeHeaderSize) {
            SendAll(s, reinterpret_cast<const char*>(reply), kUpgradeReplySize, 2000);
        }
        for (int waited = 0; !m_letGo && waited < 20000; waited += 10) {
            SleepMilliseconds(10);
        }
        closesocket(s);
    }

    uint32_t m_status;
    Socket m_listener = kNoSocket;
    uint16_t m_port = 0;
    std::atomic<bool> m_letGo{false};
    std::thread m_thread;
};

// The verdict that came first is the outcome, whether the image still waited in the sender's
// buffers or filled them and stopped moving.
TEST(EarlyVerdict, IsTheOutcomeWhereverTheImageWas) {
    for (const size_t imageBytes : {size_t{100000}, size_t{8} << 20}) {
        SCOPED_TRACE(imageBytes);
        HastyDevice device(3);
        ASSERT_NE(device.Port(), 0);
        TempFolder folder;
        folder.WriteFile("image.bin", imageBytes);

        ExchangeSettings settings;
        settings.limits.pieceBudgetMs = 1000;
        const ExchangeResult result =
            RunExchange(device.Port(), folder.PathOf("image.bin"), settings);

        EXPECT_EQ(result.failure, UpgradeFailure::None);
        EXPECT_EQ(result.outcome, UpgradeOutcome::DeviceFailed);
        EXPECT_EQ(result.reply.status, 3u);
        EXPECT_LE(result.bytesSent, kBuffered);
    }
}

struct EarlyWordCase {
    const char* name;
    BootBehaviour behaviour;
    UpgradeFailure expectedFailure;
    UpgradeOutcome expected;

    friend void PrintTo(const EarlyWordCase& c, std::ostream* os) { *os << c.name; }
};

// The device answers after part of the image and resets the connection, as one that gives its
// word at once and restarts: a refusal is the outcome, a success cannot be (the device never
// had the image it vouches for).
const EarlyWordCase kEarlyWordCases[] = {
    {"success_right_after_the_header",
     {.verdictAfterBytes = 0},
     UpgradeFailure::EarlySuccess,
     UpgradeOutcome::Failed},
    {"success_after_10240_bytes",
     {.verdictAfterBytes = 10240},
     UpgradeFailure::EarlySuccess,
     UpgradeOutcome::Failed},
    {"refusal_right_after_the_header",
     {.status = 3, .verdictAfterBytes = 0},
     UpgradeFailure::None,
     UpgradeOutcome::DeviceFailed},
};

class EarlyWordTest : public ::testing::TestWithParam<EarlyWordCase> {};

TEST_P(EarlyWordTest, OnlyARefusalCountsBeforeTheWholeImage) {
    const EarlyWordCase& c = GetParam();
    BootServiceOptions options;
    options.port = 0;
    options.behaviour = c.behaviour;
    options.receiveBufferBytes = kDeviceWindow;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    const size_t imageBytes = size_t{8} << 20;
    folder.WriteFile("image.bin", imageBytes);

    const ExchangeResult result = RunExchange(device.Port(), folder.PathOf("image.bin"));

    EXPECT_EQ(result.failure, c.expectedFailure);
    EXPECT_EQ(result.outcome, c.expected) << DescribeUpgradeOutcome(result.outcome).text;
    EXPECT_EQ(result.reply.status, c.behaviour.status);
    EXPECT_EQ(result.fileBytes, imageBytes);
    EXPECT_LE(result.bytesSent, static_cast<uint64_t>(c.behaviour.verdictAfterBytes) + kBuffered);
    const BootSession session = OnlySession(device);
    EXPECT_TRUE(session.verdictSent);
    EXPECT_FALSE(session.imageComplete);
    EXPECT_EQ(session.imageBytes, static_cast<uint64_t>(c.behaviour.verdictAfterBytes));
}

INSTANTIATE_TEST_SUITE_P(Upgrade, EarlyWordTest, ::testing::ValuesIn(kEarlyWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
