#include "upgrade_outcome.h"

#include "upgrade.h"

UpgradeOutcome ClassifyUpgrade(int connectResult, int sendResult, int waitResult,
                               const UpgradeReply& reply) {
    if (connectResult <= 0) {
        return UpgradeOutcome::NotConnected;
    }
    if (sendResult != 0) {
        return UpgradeOutcome::SendingFailed;
    }
    if (waitResult == kUpgradeReplySize && reply.magic == UPGRADE_MAGIC) {
        return reply.status == 0 ? UpgradeOutcome::Succeeded : UpgradeOutcome::DeviceFailed;
    }
    if (waitResult == kUpgradeNoReply) {
        return UpgradeOutcome::NoReply;
    }
    return UpgradeOutcome::Failed;
}

const char* UpgradeOutcomeText(UpgradeOutcome outcome) {
    switch (outcome) {
    case UpgradeOutcome::NotConnected:
        return "Failed to connect device";
    case UpgradeOutcome::SendingFailed:
        return "Error sending upgrade package";
    case UpgradeOutcome::Succeeded:
        return "The upgrade procedure has succeeded and the device is restarting...";
    case UpgradeOutcome::DeviceFailed:
        return "Upgrade failed. Device side upgrade failed";
    case UpgradeOutcome::NoReply:
        return "Receive data timeout";
    case UpgradeOutcome::Failed:
        break;
    }
    return "Upgrade failed";
}
