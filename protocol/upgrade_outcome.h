// How the results of one upgrade exchange become the outcome a technician sees.
#pragma once

#include "upgrade_wire.h"

#include <span>

enum class UpgradeOutcome {
    NotConnected,
    SendingFailed,
    Succeeded,
    DeviceFailed,
    NoReply,
    Failed,
};

// connectResult from ConnectTimeout, sendResult from SendFirmware, waitResult from
// WaitUpgradeReply; later results are ignored once an earlier step failed.
UpgradeOutcome ClassifyUpgrade(int connectResult, int sendResult, int waitResult,
                               const UpgradeReply& reply);

// Everything said about one outcome, wherever it is shown.
struct UpgradeOutcomeDescription {
    UpgradeOutcome outcome;
    // Message box text for NotConnected and SendingFailed; status line text for the others.
    const char* text;
    // The name scripts read in quarix-cli's JSON.
    const char* name;
    // quarix-cli's exit status.
    int exitStatus;
};

const UpgradeOutcomeDescription& DescribeUpgradeOutcome(UpgradeOutcome outcome);
// One row per outcome, in the enumeration's order.
std::span<const UpgradeOutcomeDescription> UpgradeOutcomeTable();

inline constexpr const char* kStatusConnecting = "Connecting device...";
inline constexpr const char* kStatusSending = "Start sending data....";
inline constexpr const char* kStatusWaiting = "Please wait while upgrading the program....";
