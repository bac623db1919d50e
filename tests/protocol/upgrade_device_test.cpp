// The simulated device itself, as far as the upgrade tests rely on it: the images it stores,
// and that it serves one connection after another and stops cleanly.
#include "tests/support/device_rack.h"
#include "tests/support/upgrade_test_support.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"
#include "protocol/upgrade_wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

TEST(SimulatedDevice, StoresEachImageAndServesConnectionsInTurn) {
    TempFolder folder;
    const std::filesystem::path store = folder.Path() / "received";
    std::filesystem::create_directory(store);
    BootServiceOptions options;
    options.port = 0;
    options.storeFolder = Utf8(store);
    BootService device(options);
    ASSERT_TRUE(device.Start());
    folder.WriteFile("first.bin", 12345);
    folder.WriteFile("second.bin", 4096);

    EXPECT_EQ(RunExchange(device.Port(), folder.PathOf("first.bin")).outcome,
              UpgradeOutcome::Succeeded);
    EXPECT_EQ(RunExchange(device.Port(), folder.PathOf("second.bin")).outcome,
              UpgradeOutcome::Succeeded);

    ASSERT_TRUE(device.WaitForSessions(2, 10000));
    const std::vector<BootSession> sessions = device.Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    const char* sent[] = {"first.bin", "second.bin"};
    for (size_t i = 0; i < 2; ++i) {
        std::ifstream original(folder.Path() / sent[i], std::ios::binary);
        std::ifstream stored(FromUtf8(sessions[i].storedPath), std::ios::binary);
        ASSERT_TRUE(stored.good()) << sessions[i].storedPath;
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(original), {},
                               std::istreambuf_iterator<char>(stored), {}))
            << sent[i];
    }
}

// One upgrade as quickly as a tool can make it (without the settling wait after the connect
// that RunUpgrade keeps): header, image, the verdict read, closed. Whether the verdict came.
bool QuickUpgrade(uint16_t port, uint32_t imageBytes) {
    const Socket s = OpenSocket(SOCK_STREAM);
    sockaddr_in device{};
    device.sin_family = AF_INET;
    device.sin_port = htons(port);
    device.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned char header[kUpgradeHeaderSize];
    EncodeUpgradeHeader(imageBytes, header);
    const std::vector<char> image(imageBytes, 'x');
    char reply[kUpgradeReplySize];
    const bool answered =
        s != kNoSocket &&
        connect(s, reinterpret_cast<const sockaddr*>(&device), sizeof device) == 0 &&
        SendAll(s, reinterpret_cast<const char*>(header), kUpgradeHeaderSize, 3000) ==
            kUpgradeHeaderSize &&
        SendAll(s, image.data(), static_cast<int>(imageBytes), 3000) ==
            static_cast<int>(imageBytes) &&
        RecvAll(s, reply, kUpgradeReplySize, 3000) == kUpgradeReplySize;
    if (s != kNoSocket) {
        closesocket(s);
    }
    return answered;
}

// A device in a long run serves upgrade after upgrade: it keeps the latest sessions only.
TEST(SimulatedDevice, KeepsItsLatestSessionsOnly) {
    BootServiceOptions options;
    options.port = 0;
    BootService device(options);
    ASSERT_TRUE(device.Start());

    // Each image one byte longer than the one before, so that a session tells which it was.
    const uint32_t upgrades = BootService::kKeptSessions + 20;
    for (uint32_t i = 1; i <= upgrades; ++i) {
        ASSERT_TRUE(QuickUpgrade(device.Port(), i)) << "upgrade " << i;
    }
    ASSERT_TRUE(device.WaitForSessions(upgrades, 10000));
    EXPECT_EQ(device.SessionCount(), upgrades);
    const std::vector<BootSession> sessions = device.Sessions();
    ASSERT_EQ(sessions.size(), BootService::kKeptSessions);
    for (size_t i = 0; i < sessions.size(); ++i) {
        EXPECT_EQ(sessions[i].length, upgrades - BootService::kKeptSessions + i + 1);
        EXPECT_TRUE(sessions[i].imageComplete);
    }
}

TEST(SimulatedDevice, StopsWhileHoldingAConnection) {
    BootServiceOptions options;
    options.port = 0;
    options.behaviour.verdict = BootVerdict::NoReply;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    folder.WriteFile("image.bin", 100);

    std::thread tool([&] {
        const ConnectResult connection =
            ConnectTimeout("127.0.0.1", device.Port(), kUpgradeConnectMs);
        ASSERT_TRUE(connection.Connected());
        const Socket s = connection.socket;
        EXPECT_EQ(SendFirmware(s, folder.PathOf("image.bin").c_str()).failure,
                  UpgradeFailure::None);
        // The device going away ends the wait long before the 100 waits are over.
        const ReplyResult verdict = WaitUpgradeReply(s, kUpgradeReplyTimeoutSeconds);
        EXPECT_EQ(verdict.failure, UpgradeFailure::ReplyShort);
        EXPECT_EQ(verdict.received, 0);
        closesocket(s);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    device.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    tool.join();
}

// After a success verdict the device restarts: it refuses connections and is not Answering
// (which keeps its discovery replies unsent) until it is back, or for good when it does not
// return; a refusal restarts nothing.
TEST(SimulatedDevice, RestartsAfterASuccessVerdict) {
    const struct {
        const char* name;
        BootBehaviour behaviour;
        UpgradeOutcome outcome;
        bool restarts;
        bool returns;
    } cases[] = {
        {"restarts for 1 s", {.restartSeconds = 1}, UpgradeOutcome::Succeeded, true, true},
        {"never returns",
         {.restartSeconds = 1, .noReturn = true},
         UpgradeOutcome::Succeeded,
         true,
         false},
        {"refuses the image",
         {.status = 3, .restartSeconds = 1},
         UpgradeOutcome::DeviceFailed,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootServiceOptions options;
        options.port = 0;
        options.behaviour = c.behaviour;
        BootService device(options);
        ASSERT_TRUE(device.Start());
        TempFolder folder;
        folder.WriteFile("image.bin", 5000);

        EXPECT_EQ(RunExchange(device.Port(), folder.PathOf("image.bin")).outcome, c.outcome);
        const auto verdict = std::chrono::steady_clock::now();
        EXPECT_EQ(device.Answering(), !c.restarts);
        if (c.restarts) {
            EXPECT_EQ(ConnectTimeout("127.0.0.1", device.Port(), kUpgradeConnectMs).failure,
                      ConnectFailure::Refused);
            EXPECT_EQ(WaitUntil([&] { return device.Answering(); }, 5000), c.returns);
            const auto down = std::chrono::steady_clock::now() - verdict;
            EXPECT_GE(down, std::chrono::milliseconds(900));
            if (c.returns) {
                EXPECT_LT(down, std::chrono::milliseconds(3500));
            }
        }
        if (c.returns) {
            EXPECT_EQ(RunExchange(device.Port(), folder.PathOf("image.bin")).outcome, c.outcome);
            EXPECT_TRUE(device.WaitForSessions(2, 10000));
        } else {
            EXPECT_EQ(ConnectTimeout("127.0.0.1", device.Port(), kUpgradeConnectMs).failure,
                      ConnectFailure::Refused);
            EXPECT_EQ(device.SessionCount(), 1u);
        }
    }
}

} // namespace
