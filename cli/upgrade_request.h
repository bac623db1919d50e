// What `quarix-cli upgrade` was asked to do, as read from its command line, and the rollout it
// asks for.
#pragma once

#include "protocol/upgrade_wire.h"
#include "rollout/defaults.h"
#include "rollout/request.h"

#include <cstdint>
#include <string>
#include <vector>

// The option that sets UpgradeRequest::maxFailures, as the causes of a run name the limit.
inline constexpr const char* kMaxFailuresOption = "--max-failures";

struct UpgradeRequest {
    std::vector<std::string> arguments; // TARGET... FILE
    uint16_t port = DEFAULT_DEVICE_PORT;
    int replyTimeoutSeconds = kDefaultReplyTimeoutSeconds;
    int parallel = kDefaultParallel;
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
    int waitReturnSeconds = 0; // 0: no return check

    // Whether one TARGET alone is named: a single upgrade, shown with the dialog's texts.
    bool OneDevice() const {
        return targetList.empty() && searchAddress.empty() && arguments.size() == 2;
    }
};

// The rollout the options ask for, with the targets read from the command line and the list.
RolloutRequest RolloutRequestOf(const UpgradeRequest& request, std::vector<Target> targets);
