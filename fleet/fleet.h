// Several devices upgraded in one run: a bounded number of workers, each running the single
// upgrade's exchange over its own connection and piece buffer, all reading the run's one
// opened image at offsets, so that memory follows the number of workers, never the file or
// the number of devices.
#pragma once

#include "fleet/firmware_image.h"
#include "fleet/open_connections.h"
#include "fleet/retry_limits.h"
#include "fleet/return_watch.h"
#include "fleet/run_types.h"
#include "fleet/targets.h"
#include "protocol/upgrade_exchange.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct FleetSettings {
    // Opened and digested before the run, and kept open until it returns; each device is sent
    // its bytes and gets the whole image only when they have its digest.
    const CheckedImage* image = nullptr;
    int parallel = 1;
    int maxFailures = 0; // start no further device once this many failed; 0: no limit
    int canary = 0;      // the first this many devices first, the rest only if all succeeded
    UpgradeLimits limits;
    // Further attempts for a device whose image did not reach it whole (not connected, or the
    // sending failed), after retryDelay, doubled for each further one, at most
    // kMaxRetryDelaySeconds. Only those: a device that had the whole image may be writing it.
    int retries = 0;
    std::chrono::milliseconds retryDelay{std::chrono::seconds(kDefaultRetryDelaySeconds)};
    // After a success verdict, how long the device is sought by the discovery query before it
    // ends DidNotReturn; it holds no worker meanwhile, and its report is recorded and it ends
    // once it answered or the limit passed. 0: no return check.
    std::chrono::milliseconds waitReturn{0};
    // By target: those the journal says have this image already; they are not contacted.
    std::vector<bool> alreadyUpgraded;
    // Called with the target's index and the attempt (from 1) on the worker's thread before each
    // exchange's connection is made (to put on record that the device is contacted), several at
    // once. False: it could not be put on record; the device is not contacted (a retry ends
    // with its last attempt's outcome), and no further device starts.
    std::function<bool(size_t, int)> starting;
    // Called with the target's index on the worker's thread as each exchange ends, before the
    // device counts as ended (to put it on record, e.g. in the journal), several at once.
    // False: it could not be put on record, and no further device starts.
    std::function<bool(size_t, const DeviceReport&)> record;
    // Also told every exchange's steps as they happen, on its worker's thread (for a single
    // device's status lines); null: none.
    UpgradeObserver* observer = nullptr;
};

class Fleet {
public:
    using Ended = std::function<void(const DeviceReport&)>;

    Fleet(std::vector<ResolvedTarget> targets, FleetSettings settings);

    // Upgrades the devices in their order and returns every device's report, in the order of
    // the targets, once every started one has ended. ended (when given) is called as each
    // device ends, after its last attempt, and retrying as an attempt ends that is to be made
    // again (its report is that attempt's); one call at a time, on the worker's thread (the
    // caller's own when one worker serves every device). Once per fleet.
    std::vector<DeviceReport> Run(const Ended& ended = {}, const Ended& retrying = {});
    // The user's interrupts, counted: the first starts no further device and cancels the
    // retries not yet begun (those devices end with their last attempt's outcome), while the
    // return checks go on; the second (and any later) closes the running connections at once,
    // the exchanges it meets end interrupted, and the return checks end not waited for. Safe
    // from any thread, also during Run.
    void Interrupt(int count);

    // Safe from any thread during Run, e.g. a panel's drawing thread.
    FleetSnapshot Snapshot() const;
    // Snapshot with the devices that ended since the previous Poll: for a window's timer,
    // which shows each device's line once, on its own thread.
    FleetSnapshot Poll();
    int Count() const { return static_cast<int>(m_targets.size()); }

private:
    using Clock = std::chrono::steady_clock;
    class DeviceProgress;
    struct Live {
        bool running = false;    // in an exchange
        bool restarting = false; // its return check waits
        RunningDevice device;
        Clock::time_point stepStart;
        std::string localAddress; // dotted: the own end of its latest connection
    };

    struct Job {
        enum class Kind {
            Exchange,      // an attempt to make
            CancelledRetry // the retry was cancelled: the device ends with its last outcome
        };
        size_t index;
        Kind kind;
    };
    struct Retry {
        Clock::time_point due;
        size_t index;
    };

    void Work(const Ended& ended, const Ended& retrying);
    // The next exchange to make or device to end; none once no further one may come.
    std::optional<Job> Next();
    // Why no further device or attempt may start now; Kind::None when one may.
    NotStartedReason StopReasonLocked() const;
    // Runs the exchange of device index; one whose connection finds no descriptor free waits
    // for another exchange to end and is tried again, until none is open that could free one.
    UpgradeResult Exchange(size_t index, DeviceProgress& progress, bool* cut);
    enum class DescriptorWait { Retry, GiveUp, Cut };
    // For a device whose connection found no descriptor free: waits until another exchange
    // ended since `ended` of them had, unless no other exchange is open or the user cut the run.
    DescriptorWait AwaitDescriptor(int ended);
    // Tells starting of the device's next attempt; false when it could not be put on record:
    // then the device is no longer running, and a first attempt leaves it not started.
    bool Announce(size_t index);
    DeviceReport Upgrade(size_t index);
    enum class AttemptEnd { DeviceEnded, RetryScheduled, Restarting };
    // Puts the attempt's report on record, then ends the device or schedules its next attempt;
    // a success the return check is to see first is handed to it instead.
    AttemptEnd EndAttempt(size_t index, const DeviceReport& report);
    // A return check's end: the device's report completed, recorded, and the device ended.
    void EndReturn(const ReturnWatch::End& end);
    void EndLocked(size_t index);
    void SetStep(size_t index, RunningDevice::Step step);
    FleetSnapshot SnapshotLocked() const;

    const std::vector<ResolvedTarget> m_targets;
    const FleetSettings m_settings;
    OpenConnections m_connections;

    // Lock order: m_ending before m_mutex; OpenConnections' own lock is taken with neither
    // held. Nothing is called back while m_mutex is held.
    std::mutex m_ending; // one ended call at a time
    mutable std::mutex m_mutex;
    // Guarded by m_mutex:
    std::condition_variable m_changed;
    std::vector<DeviceReport> m_reports;
    std::vector<Live> m_live;
    std::vector<size_t> m_unpolled; // ended since the previous Poll
    std::vector<Retry> m_retries;   // attempts waiting for their time, earliest first
    size_t m_next = 0;
    int m_inExchange = 0;
    int m_exchangesEnded = 0; // retried attempts too
    int m_ended = 0;
    int m_failures = 0;
    int m_succeeded = 0;
    int m_alreadyUpgraded = 0;
    uint64_t m_bytesSent = 0; // of the exchanges that ended
    Clock::time_point m_runStart = Clock::now();
    int m_canaryEnded = 0;
    std::optional<size_t> m_failedCanary; // the first device of the canary that failed
    bool m_stopping = false;
    bool m_notRecorded = false;         // a report could not be put on record
    bool m_cutting = false;             // the user's second interrupt came
    int m_awaitingDescriptors = 0;      // devices in AwaitDescriptor
    int m_restarting = 0;               // devices whose return check waits
    int m_returnsTelling = 0;           // return checks ended, whose ended call is not yet done
    NotStartedReason m_stopped;         // why no further device started, once one was left out
    const Ended* m_endedCall = nullptr; // Run's, for the devices the return check ends

    // Last: its thread, which calls EndReturn, ends before the members that uses go.
    std::unique_ptr<ReturnWatch> m_watch; // null without a return check
};
