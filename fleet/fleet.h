// Several devices upgraded in one run: a bounded number of workers, each running the single
// upgrade's exchange over its own connection and piece buffer, all reading the run's one
// opened image at offsets, so that memory follows the number of workers, never the file or
// the number of devices.
#pragma once

#include "fleet/firmware_image.h"
#include "fleet/open_connections.h"
#include "fleet/targets.h"
#include "protocol/upgrade_exchange.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct FleetSettings {
    // Opened and digested before the run, and kept open until it returns; each device is sent
    // its bytes and gets the whole image only when they have its digest.
    const CheckedImage* image = nullptr;
    int parallel = 4;
    int maxFailures = 0; // start no further device once this many failed; 0: no limit
    int canary = 0;      // the first this many devices first, the rest only if all succeeded
    UpgradeLimits limits;
};

struct DeviceReport {
    Target target;
    UpgradeOutcome outcome = UpgradeOutcome::NotStarted;
    UpgradeResult result;
    double seconds = 0; // of its exchange
    // Why the device was failed without an exchange, e.g. the file's size changed since its
    // check.
    std::string problem;
};

// What the live panel shows of a device in its exchange.
struct RunningDevice {
    enum class Step { Connecting, Sending, Waiting };
    Target target;
    Step step = Step::Connecting;
    uint64_t sent = 0;
    uint64_t total = 0;
    double stepSeconds = 0; // since the step began
};

class Fleet {
public:
    using Ended = std::function<void(const DeviceReport&)>;

    Fleet(std::vector<ResolvedTarget> targets, FleetSettings settings);

    // Upgrades the devices in their order and returns once every started one has ended.
    // ended is called as each device ends, one call at a time, on the worker's thread.
    void Run(const Ended& ended);
    // The user's interrupts, counted: the first starts no further device, the second (and any
    // later) closes the running connections at once. Safe from any thread, also during Run.
    void Interrupt(int count);

    // In the order of the targets; complete once Run returned.
    const std::vector<DeviceReport>& Reports() const { return m_reports; }
    std::vector<RunningDevice> Running() const;
    int EndedCount() const;
    int Count() const { return static_cast<int>(m_targets.size()); }

private:
    using Clock = std::chrono::steady_clock;
    class Steps;
    struct Live {
        bool running = false;
        RunningDevice device;
        Clock::time_point stepStart;
    };

    void Work(const Ended& ended);
    // The next device to start, or -1 when no further one may start.
    int Next();
    DeviceReport Upgrade(size_t index);
    void Record(size_t index, DeviceReport report);
    void SetStep(size_t index, RunningDevice::Step step);

    std::vector<ResolvedTarget> m_targets;
    FleetSettings m_settings;
    std::vector<DeviceReport> m_reports;
    OpenConnections m_connections;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_next = 0;
    int m_ended = 0;
    int m_failures = 0;
    int m_canaryEnded = 0;
    bool m_canaryFailed = false;
    bool m_stopping = false;
    std::vector<Live> m_live;

    std::mutex m_ending; // one ended call at a time
};
