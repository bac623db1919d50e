// quarix-cli's exit statuses and what each means: one table, from which the help's list is
// made, and the status of each reason a rollout contacted no device. The numbers are
// base/exit_statuses.h's; each outcome names its own in the outcome table.
#pragma once

#include "base/exit_statuses.h"
#include "rollout/refusal.h"

#include <span>
#include <string>

// The commands that can end with a status, as a set of bits.
enum CommandSet : unsigned {
    kInterfacesCommand = 1u << 0,
    kSearchCommand = 1u << 1,
    kUpgradeCommand = 1u << 2,
    kOutcomesCommand = 1u << 3,
    kVerifyCommand = 1u << 4,
    kKeysCommand = 1u << 5,
    kEveryCommand = kInterfacesCommand | kSearchCommand | kUpgradeCommand | kOutcomesCommand |
                    kVerifyCommand | kKeysCommand,
};

struct ExitStatusMeaning {
    int status;
    const char* meaning; // as the help lists it
    unsigned givenBy;    // the CommandSet of the commands that can end with it
};

// Every status, in ascending order, once.
std::span<const ExitStatusMeaning> ExitStatusTable();

// The status of a rollout that contacted no device for refusal.
int ExitStatusOf(RolloutRefusal refusal);

// "Exit status:" and a line per status of the table that one of commands can give, for the end
// of the program's help (every command) or of one command's.
std::string ExitStatusFooter(unsigned commands = kEveryCommand);
