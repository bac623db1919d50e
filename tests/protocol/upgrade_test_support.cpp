/*
 * Runs one upgrade against a device on the loopback address and gathers return values, reply,
 * progress calls and the time taken to send and to wait. Sending needs a connection and waiting
 * needs a complete send; a skipped step leaves its result at 0, and the outcome is classified from
 * these values in every case. The session the device recorded is fetched separately, after waiting
 * for the device to finish.
 */
#include "upgrade_test_support.h"

#include "socket_api.h"
#include "socket_utils.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

int MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
}

} // namespace

ExchangeResult RunExchange(uint16_t port, const std::string& path,
                           const ExchangeSettings& settings) {
    ExchangeResult result;
    result.connectResult = ConnectTimeout("127.0.0.1", port, kUpgradeConnectMs);
    // A positive result is the socket itself; anything else skips both the exchange and the close.
    if (result.connectResult > 0) {
        const int s = result.connectResult;
        if (settings.sendBufferBytes > 0) {
            setsockopt(s, SOL_SOCKET, SO_SNDBUF,
                       reinterpret_cast<const char*>(&settings.sendBufferBytes),
                       sizeof settings.sendBufferBytes);
        }
        auto start = std::chrono::steady_clock::now();
        result.sendResult = SendFirmware(
            s, path.c_str(),
            [&](uint64_t sent, uint64_t total) { result.progress.emplace_back(sent, total); },
            settings.limits);
        result.sendMs = MillisecondsSince(start);
        if (result.sendResult == 0) {
            start = std::chrono::steady_clock::now();
            result.waitResult =
                WaitUpgradeReply(s, &result.reply, settings.waits, 1000, settings.replyBudgetMs);
            result.waitMs = MillisecondsSince(start);
        }
        closesocket(s);
    }
    result.outcome =
        ClassifyUpgrade(result.connectResult, result.sendResult, result.waitResult, result.reply);
    return result;
}

BootSession OnlySession(const BootService& device) {
    EXPECT_TRUE(device.WaitForSessions(1, 10000)) << "the device never finished the connection";
    std::vector<BootSession> sessions = device.Sessions();
    EXPECT_EQ(sessions.size(), 1u);
    // The expectations above record a failure but do not stop the function, and front() on an
    // empty vector is undefined, hence the default session.
    return sessions.empty() ? BootSession{} : sessions.front();
}
