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
