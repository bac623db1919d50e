/*
 * Translates the parsed options into the rollout's request, mostly field by field, converting
 * units and setting a search only when an address was given.
 */
#include "cli/upgrade_request.h"

#include <chrono>
#include <utility>

RolloutRequest RolloutRequestOf(const UpgradeRequest& request, std::vector<Target> targets) {
    RolloutRequest rollout;
    rollout.targets = std::move(targets);
    if (!request.searchAddress.empty()) {
        rollout.search =
            RolloutSearch{.localAddress = request.searchAddress, .quietMs = request.quietMs};
    }
    rollout.oneDevice = request.OneDevice();
    // FILE is the last argument, so arguments must not be empty: back() of an empty vector is
    // undefined.
    rollout.image = request.arguments.back();
    rollout.sha256 = request.sha256;
    rollout.signature = request.signature;
    rollout.trustedKeys = request.trustedKeys;
    rollout.parallel = request.parallel;
    rollout.maxFailures = request.maxFailures;
    rollout.canary = request.canary;
    rollout.retries = request.retries;
    rollout.retryDelay = std::chrono::seconds(request.retryDelaySeconds);
    // An int product, 30 seconds giving 30000, so the option's maximum must keep it within int.
    rollout.limits.replyTimeoutMs = request.replyTimeoutSeconds * 1000;
    rollout.waitReturnSeconds = request.waitReturnSeconds;
    rollout.maxFailuresName = kMaxFailuresOption;
    rollout.journal = request.journal;
    rollout.resume = request.resume;
    rollout.dryRun = request.dryRun;
    return rollout;
}
