#include "upgrade_test_support.h"

#include "sha256.h"
#include "socket_api.h"
#include "socket_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>

namespace {

// Winsock must be started before any socket call; elsewhere this does nothing.
class SocketLibrary : public ::testing::Environment {
public:
    void SetUp() override { StartSocketLibrary(); }
    void TearDown() override { StopSocketLibrary(); }
};

[[maybe_unused]] ::testing::Environment* const kSocketLibrary =
    ::testing::AddGlobalTestEnvironment(new SocketLibrary);

int MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
}

} // namespace

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = std::filesystem::temp_directory_path() /
             ("quarix-upgrade-test-" + std::to_string(stamp) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::PathOf(const std::string& utf8Name) const {
    return Utf8(m_path / FromUtf8(utf8Name));
}

std::string TempFolder::WriteFile(const std::string& utf8Name, size_t size) const {
    std::vector<char> bytes(size);
    std::mt19937 random(static_cast<unsigned>(size));
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    std::ofstream out(m_path / FromUtf8(utf8Name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << utf8Name;
    Sha256 digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.FinishHex();
}

namespace {

// Records what the exchange reports, and applies the settings the exchange itself has none for.
class RecordingObserver : public UpgradeObserver {
    using Clock = std::chrono::steady_clock;

public:
    RecordingObserver(const ExchangeSettings& settings, ExchangeResult* result)
        : m_settings(settings), m_result(result) {}

    void Connected(int s) override {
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
    void Waiting() override {
        m_result->sendMs = MillisecondsSince(m_sendStart);
        m_waitStart = Clock::now();
    }
    void Finished(const UpgradeResult& result) override {
        if (result.connectResult <= 0) {
            return;
        }
        if (result.sendResult == 0) {
            m_result->waitMs = MillisecondsSince(m_waitStart);
        } else {
            m_result->sendMs = MillisecondsSince(m_sendStart);
        }
    }

private:
    const ExchangeSettings& m_settings;
    ExchangeResult* m_result;
    Clock::time_point m_sendStart;
    Clock::time_point m_waitStart;
};

} // namespace

ExchangeResult RunExchange(uint16_t port, const std::string& path,
                           const ExchangeSettings& settings) {
    ExchangeResult result;
    RecordingObserver observer(settings, &result);
    static_cast<UpgradeResult&>(result) =
        RunUpgrade("127.0.0.1", port, path.c_str(), observer, settings.limits);
    return result;
}

uint16_t UnusedPort() {
    BootServiceOptions options;
    options.port = 0;
    BootService device(options);
    EXPECT_TRUE(device.Start());
    return device.Port();
}

BootSession OnlySession(const BootService& device) {
    EXPECT_TRUE(device.WaitForSessions(1, 10000)) << "the device never finished the connection";
    std::vector<BootSession> sessions = device.Sessions();
    EXPECT_EQ(sessions.size(), 1u);
    return sessions.empty() ? BootSession{} : sessions.front();
}
