/*
 * Keeps one table that pairs each exit status with its meaning and the commands that can give it,
 * and builds the help's list from it by filtering on those command bits. A separate switch maps
 * the reasons a rollout contacted no device to the same status numbers.
 */
#include "cli/exit_status.h"

#include <cstdio>

namespace {

constexpr unsigned kSearches = kSearchCommand | kUpgradeCommand;

// Rows stay in ascending order, one per status: ExitStatusTable promises that, and the footer
// prints them as they stand.
constexpr ExitStatusMeaning kExitStatuses[] = {
    {kExitOk, "done: upgraded (each of several), searched, checked or listed; --help, --version",
     kEveryCommand},
    {kExitUpgradeFailed, "upgrade failed", kUpgradeCommand},
    {kExitUsage, "usage error", kEveryCommand},
    {kExitNotConnected, "not connected; with a search, the search socket could not be opened",
     kSearches},
    {kExitSendingFailed,
     "sending failed; also FILE, its --sha256, its signature, a key or --journal refused",
     kUpgradeCommand | kVerifyCommand | kKeysCommand},
    {kExitDeviceFailed, "device-side failure", kUpgradeCommand},
    {kExitNoReply, "no verdict", kUpgradeCommand},
    {kExitNotAllUpgraded, "several devices: not all upgraded", kUpgradeCommand},
    {kExitNoTarget, "several devices: no device to upgrade (none given or found, or not confirmed)",
     kUpgradeCommand},
    {kExitNotWritten, "the report or a journal line could not be written", kEveryCommand},
    {kExitDidNotReturn, "the device took the image but did not answer again (--wait-return)",
     kUpgradeCommand},
    {kExitInterrupted, "interrupted", kUpgradeCommand},
};

} // namespace

// The span views a constant with static storage, so callers may keep it.
std::span<const ExitStatusMeaning> ExitStatusTable() {
    return kExitStatuses;
}

// There is no default case, so a compiler can warn when a new refusal is not handled.
int ExitStatusOf(RolloutRefusal refusal) {
    switch (refusal) {
    case RolloutRefusal::BadRequest:
        return kExitUsage;
    case RolloutRefusal::Image:
    case RolloutRefusal::Untrusted:
    case RolloutRefusal::Journal:
        return kExitSendingFailed;
    // A search that cannot be made ends a run before any device, as a device that cannot be
    // connected to ends a single upgrade.
    case RolloutRefusal::SearchAddress:
    case RolloutRefusal::SearchSocket:
        return kExitNotConnected;
    case RolloutRefusal::NoDevice:
    case RolloutRefusal::NotConfirmed:
        return kExitNoTarget;
    }
    return kExitUsage; // not reached: the switch names every refusal
}

// A row is kept when it shares a bit with commands: kVerifyCommand alone lists 0, 2, 4 and 9.
std::string ExitStatusFooter(unsigned commands) {
    std::string footer = "Exit status:\n";
    for (const ExitStatusMeaning& row : kExitStatuses) {
        if ((row.givenBy & commands) == 0) {
            continue;
        }
        // Padding the number to five places aligns the meanings: 0 and 130 both fill seven
        // characters with the indent.
        char status[16];
        std::snprintf(status, sizeof status, "  %-5d", row.status);
        footer += status;
        footer += row.meaning;
        footer += '\n';
    }
    // There is always a newline to remove, the heading's own if no row matched.
    footer.pop_back(); // the help ends the footer's last line itself
    return footer;
}
