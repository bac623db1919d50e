// The defaults of a rollout, each written once: the command line's options and the fleet
// window read them from here.
#pragma once

#include "fleet/retry_limits.h"
#include "protocol/upgrade_limits.h"

inline constexpr int kDefaultParallel = 4;
inline constexpr int kMaxParallel = 64;
// How long a search waits for further replies, in milliseconds.
inline constexpr int kDefaultQuietMs = 2000;
inline constexpr int kMaxQuietMs = 3600000;
inline constexpr int kDefaultConnectMs = kUpgradeConnectMs;
inline constexpr int kDefaultReplyTimeoutSeconds = kUpgradeReplyTimeoutSeconds;
inline constexpr int kMaxReplyTimeoutSeconds = 3600;
// The longest a return check waits for a device to answer again after its success verdict.
inline constexpr int kMaxWaitReturnSeconds = 3600;

// The fleet window's own choices: a few devices at a time, and a stop once a few failed, since
// its rows come from a search and no operator named a limit.
inline constexpr int kWindowParallel = 4;
inline constexpr int kWindowMaxFailures = 3;
// Its rows answered the search, so each upgraded device is sought again until it answers, for
// this long after its verdict.
inline constexpr int kWindowWaitReturnSeconds = 300;
