// How the results of one upgrade exchange become the outcome a technician sees.
#pragma once

#include "upgrade_wire.h"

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

// Message box text for NotConnected and SendingFailed; status line text for the others.
const char* UpgradeOutcomeText(UpgradeOutcome outcome);

inline constexpr const char* kStatusConnecting = "Connecting device...";
inline constexpr const char* kStatusSending = "Start sending data....";
inline constexpr const char* kStatusWaiting = "Please wait while upgrading the program....";
