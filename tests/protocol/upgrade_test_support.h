// Shared pieces of the upgrade tests: firmware files in a private folder, and one upgrade
// exchange against a simulated device on 127.0.0.1, with what it returned and how long it took.
#pragma once

#include "boot_service.h"
#include "upgrade_exchange.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // A file of `size` pseudo-random bytes named utf8Name; returns its SHA-256.
    std::string WriteFile(const std::string& utf8Name, size_t size) const;
    // The UTF-8 path of utf8Name inside the folder, as SendFirmware takes it.
    std::string PathOf(const std::string& utf8Name) const;

private:
    std::filesystem::path m_path;
};

std::string Utf8(const std::filesystem::path& path);
std::filesystem::path FromUtf8(const std::string& text);

struct ExchangeSettings {
    UpgradeLimits limits;
    int sendBufferBytes = 0; // 0: the system's default
};

// What RunUpgrade returned, with the progress it reported and how long its steps took.
struct ExchangeResult : UpgradeResult {
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    int sendMs = 0;
    int waitMs = 0;
};

// RunUpgrade with the device at 127.0.0.1:port.
ExchangeResult RunExchange(uint16_t port, const std::string& path,
                           const ExchangeSettings& settings = {});

// The one session the device recorded for the exchange just run.
BootSession OnlySession(const BootService& device);

// A port on 127.0.0.1 that a simulated device held a moment ago and nobody listens on now.
uint16_t UnusedPort();
