// The values a run of upgrades hands out: each device's report, why devices were not started,
// the image's description, the running devices at one moment. Plain values, with no socket or
// platform header behind them, so that reports, windows and front ends hold them without the
// engine.
#pragma once

#include "fleet/targets.h"
#include "protocol/upgrade_result.h"

#include <cstdint>
#include <string>
#include <vector>

// The image of a run as reports describe it.
struct FleetImage {
    std::string file; // as the user named it
    uint32_t bytes = 0;
    std::string sha256;
    std::string signedBy; // the trusted key's fingerprint; "" when no signature was asked for
};

// Why the run started no further device.
struct NotStartedReason {
    enum class Kind {
        None,        // nothing stopped the run: it ended before it started any device
        Canary,      // a device of the canary did not succeed
        MaxFailures, // the limit of failures was reached
        Interrupted, // the user's interrupt came
        NotRecorded, // a device's report could not be put on record (the journal)
    };
    Kind kind = Kind::None;
    Target canary;    // Canary: the first device of the canary that did not succeed
    int failures = 0; // MaxFailures: how many devices had failed then
};

// Whether a device that answered success was seen to answer the search again.
struct ReturnCheck {
    enum class Kind {
        NotAsked,  // no return check: the run did not ask for one, or the device did not succeed
        Returned,  // it answered again, seconds after its verdict
        NotWaited, // the user's second interrupt ended the wait first
    };
    Kind kind = Kind::NotAsked;
    double seconds = 0;
};

struct DeviceReport {
    Target target;
    // Its outcome is result.outcome: NotStarted until an exchange ended.
    UpgradeResult result{.outcome = UpgradeOutcome::NotStarted};
    double seconds = 0; // of its last exchange
    int attempts = 0;   // exchanges begun
    // What the user is told on stderr of the device beside its line: why it was failed without
    // an exchange (its size changed since its check), the file could not be read or changed
    // while it was sent; for a device of a run that ended before it started any, why it ended.
    std::string problem;
    NotStartedReason notStarted; // for the outcome NotStarted
    ReturnCheck returned;        // for the outcome Succeeded
    // A resumed dry run's, for WouldBeUpgraded: why the device is contacted again, by its
    // latest journal line ("its latest journal line: device_failed"); empty when none names it.
    std::string contactAgain;

    UpgradeOutcome Outcome() const { return result.outcome; }
};

// What a view of the run shows of a device in its exchange.
struct RunningDevice {
    // Restarting: it answered success, and the return check waits for it to answer again;
    // stepSeconds count from its verdict.
    enum class Step { Connecting, Sending, Waiting, Restarting };
    Target target;
    Step step = Step::Connecting;
    uint64_t sent = 0;
    uint64_t total = 0;
    double stepSeconds = 0; // since the step began
};

// The run at one moment, taken under one lock, so that its counts and its running devices
// always agree.
struct FleetSnapshot {
    std::vector<RunningDevice> running; // in the order of the targets, restarting ones too
    int restarting = 0;                 // of running: those whose return check waits
    int devices = 0;
    int ended = 0;
    int failed = 0;          // ended in a failure (the outcome table's failure)
    int succeeded = 0;       // upgraded in this run
    int alreadyUpgraded = 0; // ended before the run began: the journal says they have the image
    bool stopping = false;   // the user's first interrupt came: no further device starts
    double seconds = 0;      // since the run began
    uint64_t bytesSent = 0;  // of every exchange, ended or running
    // While the first devices (the canary) run before the others: how many they are, the first
    // of them not yet ended, and how many more follow once they all succeeded; 0 otherwise.
    int canary = 0;
    Target canaryDevice;
    int afterCanary = 0;
    // Only from Poll: the devices that ended since the previous poll, in the order they ended.
    std::vector<DeviceReport> endedSincePoll;
};
