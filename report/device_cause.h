// Why a device came to its outcome, in words shown after the outcome's text: in the command
// line's lines, as "detail" in its JSON, and in the window's list of a run.
#pragma once

#include "fleet/run_types.h"
#include "protocol/upgrade_limits.h"

#include <string>

// How causes are worded where they are shown.
struct CauseWording {
    UpgradeLimits limits; // those the exchanges ran with
    // How the limit of failures was set there ("--max-failures"); null where it has no name.
    const char* maxFailuresName = nullptr;
    int waitReturnSeconds = 0; // the return check's limit; 0: none was made
};

// Why an exchange came to outcome: "connection refused", "status 3"; empty for a success.
std::string ExchangeCause(UpgradeOutcome outcome, const UpgradeResult& result,
                          const UpgradeLimits& limits);

// Why a device was not started: "the canary 192.168.5.163:9500 did not succeed",
// "2 devices failed, the limit set by --max-failures" ("2 devices failed" without a name of the
// limit), "interrupted", "a journal line could not be written"; empty for Kind::None.
std::string NotStartedCause(const NotStartedReason& reason, const char* maxFailuresName);

// The cause of a device's outcome, either of the two; empty for a success.
std::string DeviceCause(const DeviceReport& report, const CauseWording& wording);

// What the return check saw of a device that succeeded: "answering again after 12 s",
// "not waited for: interrupted"; empty when it made none.
std::string ReturnNote(const ReturnCheck& returned);
