// Simulated devices on several loopback addresses sharing one gauge: it counts the
// connections open across all of them at once, and the most there were.
#include "net/socket_api.h"
#include "net/socket_utils.h"
#include "protocol/upgrade.h"
#include "tools/devsim/boot_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kImageBytes = 100;

class SharedGauge : public ::testing::Test {
protected:
    BootService& AddDevice(const std::string& address, BootBehaviour behaviour) {
        BootServiceOptions options;
        options.address = address;
        options.port = 0;
        options.digest = false;
        options.behaviour = behaviour;
        options.gauge = m_gauge;
        m_devices.push_back(std::make_unique<BootService>(options));
        EXPECT_TRUE(m_devices.back()->Start()) << address;
        return *m_devices.back();
    }

    // A connection to the device that has carried a whole image of kImageBytes; kNoSocket on
    // failure.
    static Socket Upload(const BootService& device, const std::string& address) {
        const ConnectResult connection =
            ConnectTimeout(address.c_str(), device.Port(), kUpgradeConnectMs);
        if (!connection.Connected()) {
            return kNoSocket;
        }
        const Socket s = connection.socket;
        unsigned char header[kUpgradeHeaderSize];
        EncodeUpgradeHeader(kImageBytes, header);
        const std::vector<char> image(kImageBytes, 'x');
        if (SendAll(s, reinterpret_cast<const char*>(header), kUpgradeHeaderSize, 3000) !=
                kUpgradeHeaderSize ||
            SendAll(s, image.data(), kImageBytes, 3000) != static_cast<int>(kImageBytes)) {
            closesocket(s);
            return kNoSocket;
        }
        return s;
    }

    // Until the gauge shows `open` connections, or a few seconds passed.
    int WaitForOpen(int open) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_gauge->Current() != open && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_gauge->Current();
    }

    std::shared_ptr<ConnectionGauge> m_gauge = std::make_shared<ConnectionGauge>();
    std::vector<std::unique_ptr<BootService>> m_devices;
};

TEST_F(SharedGauge, CountsOverlappingConnectionsAcrossDevices) {
    BootBehaviour holding;
    holding.verdict = BootVerdict::NoReply;
    const std::vector<std::string> addresses = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    std::vector<BootService*> devices;
    for (const std::string& address : addresses) {
        devices.push_back(&AddDevice(address, holding));
    }
    std::vector<Socket> connections;
    for (size_t i = 0; i < addresses.size(); ++i) {
        connections.push_back(Upload(*devices[i], addresses[i]));
        ASSERT_NE(connections.back(), kNoSocket) << addresses[i];
        EXPECT_EQ(WaitForOpen(static_cast<int>(i + 1)), static_cast<int>(i + 1));
    }
    EXPECT_EQ(m_gauge->Peak(), 3);

    closesocket(connections[1]);
    EXPECT_EQ(WaitForOpen(2), 2);
    ASSERT_TRUE(devices[1]->WaitForSessions(1, 5000));
    // Another connection to the device whose first one ended brings the count back to 3.
    connections[1] = Upload(*devices[1], addresses[1]);
    ASSERT_NE(connections[1], kNoSocket);
    EXPECT_EQ(WaitForOpen(3), 3);
    for (const Socket s : connections) {
        closesocket(s);
    }
    EXPECT_EQ(WaitForOpen(0), 0);
    EXPECT_EQ(devices[0]->WaitForSessions(1, 5000) && devices[1]->WaitForSessions(2, 5000) &&
                  devices[2]->WaitForSessions(1, 5000),
              true);
    EXPECT_EQ(m_gauge->Peak(), 3);
}

TEST_F(SharedGauge, AConnectionEndsWithTheToolsCloseEvenBeforeItsDeviceLooks) {
    // The first device sits out a long pause before its verdict and does not look at its
    // connection meanwhile; the tool gives up on it and upgrades the second device.
    BootBehaviour slow;
    slow.replyDelayMs = 20000;
    BootService& first = AddDevice("127.0.0.2", slow);
    BootService& second = AddDevice("127.0.0.3", BootBehaviour{});
    const Socket s = Upload(first, "127.0.0.2");
    ASSERT_NE(s, kNoSocket);
    EXPECT_EQ(WaitForOpen(1), 1);
    // Time for the device to read the image and begin its pause: a connection closed with
    // data still unread counts as open until its device reads it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    closesocket(s);

    const Socket next = Upload(second, "127.0.0.3");
    ASSERT_NE(next, kNoSocket);
    const ReplyResult verdict = WaitUpgradeReply(next, 10);
    EXPECT_EQ(verdict.failure, UpgradeFailure::None);
    EXPECT_EQ(verdict.reply.status, 0u);
    EXPECT_EQ(m_gauge->Peak(), 1);
    closesocket(next);
    EXPECT_TRUE(second.WaitForSessions(1, 5000));
    EXPECT_EQ(WaitForOpen(0), 0);
    EXPECT_EQ(first.Sessions().size(), 0u) << "the first device should still be pausing";
}

} // namespace
