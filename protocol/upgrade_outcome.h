// How the results of one upgrade exchange become the outcome a technician sees.
#pragma once

#include "protocol/upgrade_failure.h"
#include "protocol/upgrade_wire.h"

#include <span>

enum class UpgradeOutcome {
    NotConnected,
    SendingFailed,
    Succeeded,
    DeviceFailed,
    NoReply,
    Failed,
    // Only when the return check is asked for: the device answered success, then did not
    // answer the search again within the limit.
    DidNotReturn,
    // Only where several devices are upgraded in one run (and Interrupted* on an interrupt of
    // a single upgrade): no exchange was begun, or the user cut the exchange short.
    NotStarted,
    InterruptedSending,
    InterruptedWaiting,
    // Only when a rollout is resumed: the journal says the device took this image already, so
    // it was not contacted.
    AlreadyUpgraded,
    // Only in a dry run: every check before the first connection passed, and the device would
    // be contacted; nothing was sent.
    WouldBeUpgraded,
};

// The outcome of an exchange that stopped at failure, with the verdict as far as it came. One
// of the first six outcomes.
UpgradeOutcome ClassifyUpgrade(UpgradeFailure failure, const UpgradeReply& reply);

// What a technician is told besides the outcome's text about the step that failed: why the
// image did not go out; nullptr when the outcome's text says enough.
const char* FailureCause(UpgradeFailure failure);

// Everything said and decided about one outcome, wherever it is shown or counted: the one
// place that says what an outcome means.
struct UpgradeOutcomeDescription {
    UpgradeOutcome outcome;
    // Message box text for NotConnected and SendingFailed; status line text for the others.
    const char* text;
    // The name scripts read in quarix-cli's JSON; both interrupted outcomes are "interrupted".
    const char* name;
    // The device holds this image now: what a rollout is there to reach.
    bool upgraded;
    // The image did not reach the device whole, so sending it again is safe; a device that
    // had all of it may be writing it, and its state is unknown.
    bool retryable;
    // The device's exchange failed: it counts toward the limit of failures, and fails a canary.
    bool failure;
    // The exit status of a single upgrade that ends in it (base/exit_statuses.h); kExitOk where
    // nothing failed.
    int exitStatus;
};

const UpgradeOutcomeDescription& DescribeUpgradeOutcome(UpgradeOutcome outcome);

// What an exchange that the user cut short has come to: its own outcome when the device's
// verdict came in first, otherwise the interrupted outcome for how far it got.
UpgradeOutcome InterruptedOutcome(UpgradeOutcome outcome, bool wholeImageSent);
// One row per outcome, in the enumeration's order.
std::span<const UpgradeOutcomeDescription> UpgradeOutcomeTable();

inline constexpr const char* kStatusConnecting = "Connecting device...";
inline constexpr const char* kStatusSending = "Start sending data....";
inline constexpr const char* kStatusWaiting = "Please wait while upgrading the program....";
