// What a rollout is asked to do, by whichever front end: the devices, the image and its trust,
// the limits, the journal, and whether anything is sent at all.
#pragma once

#include "fleet/targets.h"
#include "protocol/discovery_wire.h"
#include "protocol/upgrade_limits.h"
#include "rollout/defaults.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct RolloutSearch {
    std::string localAddress; // dotted, of this PC
    int quietMs = kDefaultQuietMs;
    // The replies a search received already (the rows a window's search listed); none: the
    // rollout searches through localAddress itself. Either way only the devices of
    // localAddress's network are taken.
    std::optional<std::vector<DeviceRecord>> replies;
};

struct RolloutRequest {
    // As given: host names are looked up once, before any device is contacted.
    std::vector<Target> targets;
    // And the devices a search finds, in address order.
    std::optional<RolloutSearch> search;
    // One target named alone: unless a check needs the digest first, the image is digested
    // as it is sent rather than in a pass of its own, so that the upload waits for no pass.
    bool oneDevice = false;

    std::string image;       // the file's path, UTF-8
    std::string sha256;      // the digest the image must have; empty: any
    std::string signature;   // empty: the image's path and ".sig"
    std::string trustedKeys; // empty: QUARIX_TRUSTED_KEYS, else the default folder

    int parallel = kDefaultParallel;
    int maxFailures = 0; // 0: no limit
    int canary = 0;      // 0: none
    int retries = 0;
    std::chrono::milliseconds retryDelay{std::chrono::seconds(kDefaultRetryDelaySeconds)};
    UpgradeLimits limits;
    // After its success verdict, each device is sought by the discovery query through the
    // local address its connection used, for at most this long: it counts as upgraded once it
    // answers, and ends did_not_return otherwise. 0: no return check.
    int waitReturnSeconds = 0;
    // How the front end names the limit of failures in the causes it shows; null: unnamed.
    const char* maxFailuresName = nullptr;

    std::string journal; // empty: none
    bool resume = false; // skip the devices whose latest journal line says they have the image
    bool dryRun = false; // every check before the first connection, then nothing sent
};
