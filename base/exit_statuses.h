// The programs' exit statuses, each number once. What each means is said in the command line's
// table of them (cli/exit_status.cpp); each outcome of an upgrade names its own in the outcome
// table (protocol/upgrade_outcome.cpp).
#pragma once

inline constexpr int kExitOk = 0;
inline constexpr int kExitUpgradeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotConnected = 3;
inline constexpr int kExitSendingFailed = 4;
inline constexpr int kExitDeviceFailed = 5;
inline constexpr int kExitNoReply = 6;
inline constexpr int kExitNotAllUpgraded = 7;
inline constexpr int kExitNoTarget = 8;
inline constexpr int kExitNotWritten = 9;
inline constexpr int kExitDidNotReturn = 10;
inline constexpr int kExitInterrupted = 130;
