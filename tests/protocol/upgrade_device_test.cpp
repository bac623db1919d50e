// The simulated device itself, as far as the upgrade tests rely on it: the images it stores,
// and that it serves one connection after another and stops cleanly.
#include "tests/support/upgrade_test_support.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"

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
        const ReplyResult verdict = WaitUpgradeReply(s, kUpgradeReplyWaits);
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

} // namespace
