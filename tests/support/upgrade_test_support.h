// One upgrade exchange against a simulated device on 127.0.0.1, with what it returned and how
// long it took; with the firmware files and free ports the upgrade tests use.
#pragma once

#include "protocol/upgrade_exchange.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unused_port.h"
#include "tools/devsim/boot_service.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ExchangeSettings {
    UpgradeLimits limits;
    int sendBufferBytes = 0;    // 0: the system's default
    std::string expectedSha256; // the digest the image must have; empty: none
};

// What RunUpgrade returned, with the progress it reported and how long its steps took.
struct ExchangeResult : UpgradeResult {
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    int sendMs = 0;
    int waitMs = 0;
};

// RunUpgrade with the device at 127.0.0.1:port and the file at path, opened first (a test
// failure when it cannot be).
ExchangeResult RunExchange(uint16_t port, const std::string& path,
                           const ExchangeSettings& settings = {});

// Whether a simulated device tells a connection reset from one ended in order: not under Wine,
// whose sockets report a reset to the receiver as an orderly end.
bool DeviceSeesResets();

// The one session the device recorded for the exchange just run.
BootSession OnlySession(const BootService& device);
