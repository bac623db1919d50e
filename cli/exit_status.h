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

// The commands that can end with a status, as a set of bits.
enum CommandSet : unsigned {
    kInterfacesCommand = 1u << 0,
    kSearchCommand = 1u << 1,
    kUpgradeCommand = 1u << 2,
    kEveryCommand = kInterfacesCommand | kSearchCommand | kUpgradeCommand,
};

struct ExitStatusMeaning {
    int status;
    const char* meaning; // as the help lists it
    unsigned givenBy;    // the CommandSet of the commands that can end with it
};

// Every status, in ascending order, once.
std::span<const ExitStatusMeaning> ExitStatusTable();

// The status of a single upgrade that ended in outcome.
int ExitStatusOf(UpgradeOutcome outcome);

// "Exit status:" and a line per status of the table that one of commands can give, for the end
// of the program's help (every command) or of one command's.
std::string ExitStatusFooter(unsigned commands = kEveryCommand);
