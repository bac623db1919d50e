// One upgrade exchange against a simulated device on 127.0.0.1, with what it returned and how
// long it took; with the firmware files and free ports the upgrade tests use.
#pragma once

#include "boot_service.h"
#include "temp_folder.h"
#include "unused_port.h"
#include "upgrade.h"
#include "upgrade_outcome.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ExchangeSettings {
    int waits = kUpgradeReplyWaits;
    int replyBudgetMs = 2000;
    UpgradeLimits limits;
    int sendBufferBytes = 0; // 0: the system's default
};

struct ExchangeResult {
    int connectResult = 0;
    int sendResult = 0;
    int waitResult = 0;
    UpgradeReply reply{0, 0};
    UpgradeOutcome outcome = UpgradeOutcome::Failed;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    int sendMs = 0;
    int waitMs = 0;
};

// Connect, send, wait for the verdict (only when sending succeeded) and close, as the
// Upgrade command does.
ExchangeResult RunExchange(uint16_t port, const std::string& path,
                           const ExchangeSettings& settings = {});

// The one session the device recorded for the exchange just run.
BootSession OnlySession(const BootService& device);
