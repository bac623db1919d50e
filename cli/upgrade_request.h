// What `quarix-cli upgrade` was asked to do, as read from its command line.
#pragma once

#include "cli/commands.h"
#include "fleet/fleet.h"
#include "protocol/upgrade.h"
#include "protocol/upgrade_wire.h"

#include <cstdint>
#include <string>
#include <vector>

// The option that sets UpgradeRequest::maxFailures, as the causes of a run name the limit.
inline constexpr const char* kMaxFailuresOption = "--max-failures";

inline constexpr int kMaxReplyTimeoutSeconds = 3600;

struct UpgradeRequest {
    std::vector<std::string> arguments; // TARGET... FILE
    uint16_t port = DEFAULT_DEVICE_PORT;
    int replyTimeoutSeconds = kUpgradeReplyWaits;
    int parallel = 4;
    int maxFailures = 0;     // 0: no limit
    int canary = 0;          // 0: none
    std::string sha256;      // empty: not given
    std::string signature;   // empty: FILE.sig
    std::string trustedKeys; // empty: QUARIX_TRUSTED_KEYS, else the default folder
    bool json = false;
    std::string targetList; // empty: none
    std::string searchAddress;
    int quietMs = kDefaultQuietMs;
    bool yes = false;
    bool dryRun = false; // every check before the first connection, then nothing sent
    std::string journal; // empty: none
    bool resume = false;
    int retries = 0;
    int retryDelaySeconds = kDefaultRetryDelaySeconds;

    // Whether the upgrade is a rollout of its own, with attempts to make again or a journal
    // to resume from, also for one device.
    bool Rollout() const { return resume || retries > 0; }
};
