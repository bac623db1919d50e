// The simulated device itself, as far as the upgrade tests rely on it: its digests, the
// images it stores, and that it serves one connection after another and stops cleanly.
#include "upgrade_test_support.h"

#include "sha256.h"
#include "socket_api.h"
#include "socket_utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

TEST(SimulatedDevice, DigestMatchesPublishedSha256Vectors) {
    const struct {
        std::string input;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& vector : vectors) {
        Sha256 whole;
        whole.Update(vector.input.data(), vector.input.size());
        EXPECT_EQ(whole.FinishHex(), vector.digest) << vector.input.size() << " bytes";
        // Fed in uneven pieces across the 64-byte blocks, the digest is the same.
        Sha256 pieces;
        for (size_t at = 0; at < vector.input.size(); at += 37) {
            pieces.Update(vector.input.data() + at, std::min<size_t>(37, vector.input.size() - at));
        }
        EXPECT_EQ(pieces.FinishHex(), vector.digest) << vector.input.size() << " bytes in pieces";
    }
}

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
        const int s = ConnectTimeout("127.0.0.1", device.Port(), kUpgradeConnectMs);
        ASSERT_GT(s, 0);
        EXPECT_EQ(SendFirmware(s, folder.PathOf("image.bin").c_str()), 0);
        UpgradeReply reply{};
        // The device going away ends the wait long before the 100 waits are over.
        EXPECT_EQ(WaitUpgradeReply(s, &reply, kUpgradeReplyWaits), 0);
        closesocket(s);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    device.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    tool.join();
}

} // namespace
