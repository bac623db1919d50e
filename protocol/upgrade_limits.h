// The time limits of one upgrade exchange: values without any socket, so that requests and
// reports can carry them.
#pragma once

// What the devices are known to tolerate; tests pass shorter limits.
inline constexpr int kUpgradeConnectMs = 2000;
inline constexpr int kUpgradeReplyTimeoutSeconds = 100;

// Budgets limit time without progress, not total time.
struct UpgradeLimits {
    int connectMs = kUpgradeConnectMs;
    int headerBudgetMs = 3000;
    int pieceBudgetMs = 20000;
    // The verdict: how long it may take to begin once the device has the whole image, then a
    // budget for all of its bytes.
    int replyTimeoutMs = kUpgradeReplyTimeoutSeconds * 1000;
    int replyBudgetMs = 2000;
};
