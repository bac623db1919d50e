/*
 * Reduces the step where an exchange stopped, together with the two reply words, to one outcome,
 * and keeps the table that gives each outcome its text, script name, flags and exit status.
 * ClassifyUpgrade picks the outcome; InterruptedOutcome may then replace it when the user cut the
 * exchange short; DescribeUpgradeOutcome finds the row by using the outcome as an index. The table
 * is constant, so the functions share no changing state.
 */
#include "protocol/upgrade_outcome.h"

#include "base/exit_statuses.h"

#include <cstddef>

namespace {

// outcome, text, name, upgraded, retryable, failure, exit status
constexpr UpgradeOutcomeDescription kOutcomes[] = {
    {UpgradeOutcome::NotConnected, "Failed to connect device", "not_connected", false, true, true,
     kExitNotConnected},
    {UpgradeOutcome::SendingFailed, "Error sending upgrade package", "sending_failed", false, true,
     true, kExitSendingFailed},
    {UpgradeOutcome::Succeeded,
     "The upgrade procedure has succeeded and the device is restarting...", "succeeded", true,
     false, false, kExitOk},
    {UpgradeOutcome::DeviceFailed, "Upgrade failed. Device side upgrade failed", "device_failed",
     false, false, true, kExitDeviceFailed},
    {UpgradeOutcome::NoReply, "Receive data timeout", "no_reply", false, false, true, kExitNoReply},
    {UpgradeOutcome::Failed, "Upgrade failed", "failed", false, false, true, kExitUpgradeFailed},
    // It said it took the image: sending it again is not what it needs.
    {UpgradeOutcome::DidNotReturn, "The device took the image but did not answer again",
     "did_not_return", false, false, true, kExitDidNotReturn},
    {UpgradeOutcome::NotStarted, "Not started", "not_started", false, false, false,
     kExitNotAllUpgraded},
    {UpgradeOutcome::InterruptedSending, "Interrupted: the device did not receive the whole image",
     "interrupted", false, false, true, kExitInterrupted},
    {UpgradeOutcome::InterruptedWaiting, "Interrupted while waiting for the device's verdict",
     "interrupted", false, false, true, kExitInterrupted},
    {UpgradeOutcome::AlreadyUpgraded, "Already upgraded with this image", "already_upgraded", true,
     false, false, kExitOk},
    {UpgradeOutcome::WouldBeUpgraded, "Would be upgraded", "would_be_upgraded", false, false, false,
     kExitOk},
};

// Runs at compile time through the static_assert below, so a row out of place stops the build
// instead of giving a device another outcome's text. It walks the rows, not the enumerators: a new
// outcome, also one added at the end, needs its row here.
constexpr bool InEnumerationOrder() {
    for (size_t i = 0; i < std::size(kOutcomes); ++i) {
        if (static_cast<size_t>(kOutcomes[i].outcome) != i) {
            return false;
        }
    }
    return true;
}
static_assert(InEnumerationOrder(), "one row per outcome, indexed by the outcome");

} // namespace

UpgradeOutcome ClassifyUpgrade(UpgradeFailure failure, const UpgradeReply& reply) {
    switch (failure) {
    case UpgradeFailure::None:
        // Checked before the status: a reply of eight zero bytes has status 0 and would otherwise
        // count as success.
        if (reply.magic != UPGRADE_MAGIC) {
            return UpgradeOutcome::Failed;
        }
        return reply.status == 0 ? UpgradeOutcome::Succeeded : UpgradeOutcome::DeviceFailed;
    case UpgradeFailure::NotConnected:
        return UpgradeOutcome::NotConnected;
    case UpgradeFailure::FileNotOpened:
    case UpgradeFailure::HeaderNotSent:
    case UpgradeFailure::FileShort:
    case UpgradeFailure::PieceNotSent:
    case UpgradeFailure::ImageChanged:
        return UpgradeOutcome::SendingFailed;
    case UpgradeFailure::NoReply:
        return UpgradeOutcome::NoReply;
    // Not SendingFailed, whose row is retryable: here the device has answered, or may have had the
    // whole image, so it must not be sent again unasked.
    case UpgradeFailure::EarlySuccess:
    case UpgradeFailure::ReplyShort:
        break;
    }
    return UpgradeOutcome::Failed;
}

const char* FailureCause(UpgradeFailure failure) {
    return failure == UpgradeFailure::ImageChanged ? "the image changed while it was sent"
                                                   : nullptr;
}

const UpgradeOutcomeDescription& DescribeUpgradeOutcome(UpgradeOutcome outcome) {
    // No range check: outcome must be a declared enumerator. The row has static storage, so
    // callers may keep the reference.
    return kOutcomes[static_cast<size_t>(outcome)];
}

UpgradeOutcome InterruptedOutcome(UpgradeOutcome outcome, bool wholeImageSent) {
    // A verdict from the device outranks the interrupt. All other outcomes, NoReply and Failed
    // included, give way to how far the image got.
    if (outcome == UpgradeOutcome::Succeeded || outcome == UpgradeOutcome::DeviceFailed) {
        return outcome;
    }
    return wholeImageSent ? UpgradeOutcome::InterruptedWaiting : UpgradeOutcome::InterruptedSending;
}

std::span<const UpgradeOutcomeDescription> UpgradeOutcomeTable() {
    return kOutcomes;
}
