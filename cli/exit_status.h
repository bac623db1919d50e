// quarix-cli's exit statuses and what each means: one table, from which the help's list is
// made. The usage error's status belongs to the option helpers, which quarix-devsim shares.
#pragma once

#include "options/command_line.h"
#include "protocol/upgrade_outcome.h"

#include <span>
#include <string>

inline constexpr int kExitUpgradeFailed = 1;
inline constexpr int kExitNotConnected = 3;
inline constexpr int kExitSendingFailed = 4;
inline constexpr int kExitDeviceFailed = 5;
inline constexpr int kExitNoReply = 6;
inline constexpr int kExitNotAllUpgraded = 7;
inline constexpr int kExitNoTarget = 8;
inline constexpr int kExitNotWritten = 9;
inline constexpr int kExitInterrupted = 130;
// A search socket that cannot be opened ends a run before any device, as a device that cannot
// be connected to ends a single upgrade.
inline constexpr int kExitNoSearchSocket = kExitNotConnected;

struct ExitStatusMeaning {
    int status;
    const char* meaning; // as the help lists it
};

// Every status, in ascending order, once.
std::span<const ExitStatusMeaning> ExitStatusTable();

// The status of a single upgrade that ended in outcome.
int ExitStatusOf(UpgradeOutcome outcome);

// "Exit status:" and a line per status of the table, for the end of a command's help.
std::string ExitStatusFooter();
