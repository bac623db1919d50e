// One rollout, whichever front end asks for it: the command line's single upgrade and its
// fleets, the window's Upgrade and its fleet window. Prepare makes every check before the
// first connection, once; Run (or Start and Poll, for a window's timer) upgrades the devices on
// the fleet engine and hands back each device's report.
#pragma once

#include "fleet/run_types.h"
#include "report/device_cause.h"
#include "rollout/found_devices.h"
#include "rollout/refusal.h"
#include "rollout/request.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UpgradeObserver;

// What a rollout tells beside the devices' lines as it prepares and runs.
struct RolloutNote {
    enum class Kind {
        Image,   // which image goes out: its digest line, its signer's line
        Found,   // the devices a search found: its heading and a line per device
        Warning, // something left out or lowered, a line that could not be read
    };
    Kind kind;
    std::string text;
};
using RolloutNotes = std::function<void(const RolloutNote&)>;

// A rollout that contacted no device, and why.
struct RolloutStop {
    RolloutRefusal refusal;
    std::string message;
    FleetImage image; // as far as it is known: its size once opened, its digest once read
    std::vector<Target> devices; // those that were to be contacted, as far as they are known
    std::string run;             // the run's id, as Rollout::RunId
};

// How a rollout goes through its devices: the settings a window lets the operator change
// between Prepare and Start.
struct RolloutPace {
    int parallel = kDefaultParallel;
    int maxFailures = 0; // 0: no limit
    int canary = 0;      // 0: none
    int retries = 0;
    friend bool operator==(const RolloutPace&, const RolloutPace&) = default;
};

class Rollout {
public:
    using Ended = std::function<void(const DeviceReport&)>;

    // Every check before the first connection: the trust policy, the targets, the image, the
    // journal, the search, the devices once each. Null, with *stop, when one fails; notes
    // (when given) is told what the checks found meanwhile.
    static std::unique_ptr<Rollout> Prepare(const RolloutRequest& request,
                                            const RolloutNotes& notes, RolloutStop* stop);
    // A run started with Start and still going is cut short (its connections closed) and
    // waited for, so that no worker or connection outlives it.
    ~Rollout();
    Rollout(const Rollout&) = delete;
    Rollout& operator=(const Rollout&) = delete;

    // The image, with its digest once it is known (for a single device that may be only once
    // it was sent).
    FleetImage Image() const;
    // The file of the trusted key that vouched for the image; empty when no key checked it.
    const std::string& SignerKey() const;
    // Each device once, in the order they start.
    const std::vector<Target>& Devices() const { return m_devices; }
    // Devices at once, lowered where the limit of open files holds fewer sockets.
    int Parallel() const { return m_parallel; }
    // The replies of the request's search that are no device of the rollout, and why.
    const std::vector<LeftOutReply>& LeftOut() const;
    // When resuming: how many devices the journal says have this image already.
    std::optional<int> AlreadyUpgraded() const;
    const CauseWording& Wording() const { return m_wording; }
    const RolloutRequest& Request() const { return m_request; }
    // 32 hex digits, random, one a run: its journal lines and its report name it.
    const std::string& RunId() const;

    // Before Start or Run: goes through the devices at pace instead of the request's.
    void Adjust(const RolloutPace& pace);

    // What a dry run found: each device would be upgraded (when resuming, why, by its latest
    // journal line), or holds the image already.
    std::vector<DeviceReport> DryRun() const;
    // Every device not started, for why: the report of a rollout that ended before its run.
    RolloutStop Unstarted(RolloutRefusal refusal, const std::string& why) const;

    // Upgrades the devices and returns every device's report in their order; once per
    // rollout. ended is called as each device ends, retrying as an attempt ends that is to be
    // made again, observer with each exchange's steps; all on the workers' threads.
    std::vector<DeviceReport> Run(const Ended& ended = {}, const Ended& retrying = {},
                                  UpgradeObserver* observer = nullptr);
    // The user's interrupts, counted: the first starts no further device, the second closes
    // the running connections. From any thread.
    void Interrupt(int count);
    // The running devices and the counts; safe from any thread during the run.
    FleetSnapshot Snapshot() const;

    // For a window: Run on a thread of the rollout's own, looked at from the window's timer.
    void Start();
    // Snapshot with the devices that ended since the previous Poll.
    FleetSnapshot Poll();
    bool Finished() const;
    // Every device's report, once Finished.
    const std::vector<DeviceReport>& Reports() const;
    // From Prepare to the end of the run (or to now while it goes).
    double Seconds() const;

    // "JOURNAL: cause" of the first journal line that could not be written; empty while none.
    std::string JournalError() const;

private:
    struct State;
    explicit Rollout(std::unique_ptr<State> state);
    // The engine for the request's pace.
    void MakeFleet();

    std::unique_ptr<State> m_state;
    RolloutRequest m_request;
    std::vector<Target> m_devices;
    int m_parallel = 1;
    CauseWording m_wording;
};

// How the causes of the request's devices are worded: with its limits and their names.
CauseWording WordingOf(const RolloutRequest& request);

// Whether a device failed of itself: not upgraded and not only a dry run's, and not left
// unstarted only because the journal could not be written.
bool AnyDeviceFailed(const std::vector<DeviceReport>& reports);
