/*
 * Runs one upgrade against a local simulated device and gathers what a test wants to check.
 * RunExchange opens the image, then hands RunUpgrade an observer that writes progress and step
 * times straight into the result being built. OnlySession then fetches the device's side of the
 * same exchange.
 */
#include "tests/support/upgrade_test_support.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

int MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
}

// Records what the exchange reports, and applies the settings the exchange itself has none for.
class RecordingObserver : public UpgradeObserver {
    using Clock = std::chrono::steady_clock;

public:
    RecordingObserver(const ExchangeSettings& settings, ExchangeResult* result)
        : m_settings(settings), m_result(result) {}

    void Connected(Socket s) override {
        // Set once the socket is connected; 0 leaves the system's buffer size alone.
        if (m_settings.sendBufferBytes > 0) {
            setsockopt(s, SOL_SOCKET, SO_SNDBUF,
                       reinterpret_cast<const char*>(&m_settings.sendBufferBytes),
                       sizeof m_settings.sendBufferBytes);
        }
    }
    void Sending() override { m_sendStart = Clock::now(); }
    void Sent(uint64_t sent, uint64_t total) override {
        m_result->progress.emplace_back(sent, total);
    }
    // Ends the timing of the send and starts that of the wait, so the two do not overlap.
    void Waiting() override {
        m_result->sendMs = MillisecondsSince(m_sendStart);
        m_waitStart = Clock::now();
    }
    void Finished(const UpgradeResult& result) override {
        // Without a connection there is no step to time, and both times stay 0.
        if (result.failure == UpgradeFailure::NotConnected) {
            return;
        }
        // A whole image means the send time was already taken in Waiting; otherwise the exchange
        // ended during the send, which is timed up to here.
        if (result.WholeImageSent()) {
            m_result->waitMs = MillisecondsSince(m_waitStart);
        } else {
            m_result->sendMs = MillisecondsSince(m_sendStart);
        }
    }

private:
    // A reference and a pointer: settings and result must outlive the observer, as they do in
    // RunExchange.
    const ExchangeSettings& m_settings;
    ExchangeResult* m_result;
    Clock::time_point m_sendStart;
    Clock::time_point m_waitStart;
};

} // namespace

ExchangeResult RunExchange(uint16_t port, const std::string& path,
                           const ExchangeSettings& settings) {
    ExchangeResult result;
    FirmwareFile file;
    std::string cause;
    if (!OpenFirmwareFile(path.c_str(), &file, &cause)) {
        ADD_FAILURE() << path << ": " << cause;
        return result;
    }
    RecordingObserver observer(settings, &result);
    // Assigns the UpgradeResult part alone, which keeps the progress and times the observer stored
    // in result during the call.
    static_cast<UpgradeResult&>(result) =
        RunUpgrade("127.0.0.1", port, file, observer, settings.limits, settings.expectedSha256);
    return result;
}

bool DeviceSeesResets() {
    return !RunsUnderWine();
}

BootSession OnlySession(const BootService& device) {
    EXPECT_TRUE(device.WaitForSessions(1, 10000)) << "the device never finished the connection";
    std::vector<BootSession> sessions = device.Sessions();
    EXPECT_EQ(sessions.size(), 1u);
    // EXPECT_EQ does not stop the function, so an empty list must not reach front().
    return sessions.empty() ? BootSession{} : sessions.front();
}
