#include "fleet/fleet.h"

#include "fleet/fleet_census.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

// One device's exchange as it goes: the live panel's view of it, and its connection for the
// user's interrupt.
class Fleet::Steps : public UpgradeObserver {
public:
    Steps(Fleet& fleet, size_t index) : m_fleet(fleet), m_index(index) {}

    void Connecting() override { m_fleet.SetStep(m_index, RunningDevice::Step::Connecting); }
    void Connected(Socket s) override {
        m_s = s;
        // Counted until this object ends, after the exchange has closed the connection.
        m_counted.emplace(CensusEntry::Kind::Connection);
        m_fleet.m_connections.Add(s);
    }
    void Sending() override { m_fleet.SetStep(m_index, RunningDevice::Step::Sending); }
    void Sent(uint64_t sent, uint64_t total) override {
        std::lock_guard lock(m_fleet.m_mutex);
        m_fleet.m_live[m_index].device.sent = sent;
        m_fleet.m_live[m_index].device.total = total;
    }
    void Waiting() override { m_fleet.SetStep(m_index, RunningDevice::Step::Waiting); }
    void Finished(const UpgradeResult&) override {
        m_cut = m_s != kNoSocket && m_fleet.m_connections.Remove(m_s);
    }

    // Whether the user's interrupt shut the connection down.
    bool Cut() const { return m_cut; }

private:
    Fleet& m_fleet;
    size_t m_index;
    Socket m_s = kNoSocket;
    bool m_cut = false;
    std::optional<CensusEntry> m_counted;
};

Fleet::Fleet(std::vector<ResolvedTarget> targets, FleetSettings settings)
    : m_targets(std::move(targets)), m_settings(std::move(settings)), m_reports(m_targets.size()),
      m_live(m_targets.size()) {
    for (size_t i = 0; i < m_targets.size(); ++i) {
        m_reports[i].target = m_targets[i].target;
        m_live[i].device.target = m_targets[i].target;
    }
}

std::vector<DeviceReport> Fleet::Run(const Ended& ended) {
    const size_t workers =
        std::min(m_targets.size(), static_cast<size_t>(std::max(1, m_settings.parallel)));
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < workers; ++i) {
            threads.emplace_back([this, &ended] {
                const CensusEntry counted(CensusEntry::Kind::Worker);
                Work(ended);
            });
        }
    }
    std::lock_guard lock(m_mutex);
    for (size_t i = m_next; i < m_reports.size(); ++i) {
        m_reports[i].notStarted = m_stopped;
    }
    return m_reports;
}

void Fleet::Interrupt(int count) {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_cutting = m_cutting || count >= 2;
    }
    m_changed.notify_all();
    if (count >= 2) {
        m_connections.CloseAll();
    }
}

FleetSnapshot Fleet::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return SnapshotLocked();
}

FleetSnapshot Fleet::Poll() {
    std::lock_guard lock(m_mutex);
    FleetSnapshot snapshot = SnapshotLocked();
    for (const size_t index : m_unpolled) {
        snapshot.endedSincePoll.push_back(m_reports[index]);
    }
    m_unpolled.clear();
    return snapshot;
}

FleetSnapshot Fleet::SnapshotLocked() const {
    FleetSnapshot snapshot;
    snapshot.devices = Count();
    snapshot.ended = m_ended;
    snapshot.failed = m_failures;
    snapshot.stopping = m_stopping;
    const Clock::time_point now = Clock::now();
    for (const Live& live : m_live) {
        if (live.running) {
            snapshot.running.push_back(live.device);
            snapshot.running.back().stepSeconds =
                std::chrono::duration<double>(now - live.stepStart).count();
        }
    }
    return snapshot;
}

void Fleet::Work(const Ended& ended) {
    for (int index = Next(); index >= 0; index = Next()) {
        const DeviceReport report = Upgrade(static_cast<size_t>(index));
        Record(static_cast<size_t>(index), report);
        std::lock_guard ending(m_ending);
        if (ended) {
            ended(report);
        }
    }
}

NotStartedReason Fleet::StopReasonLocked() const {
    if (m_stopping) {
        return {.kind = NotStartedReason::Kind::Interrupted};
    }
    if (m_settings.maxFailures > 0 && m_failures >= m_settings.maxFailures) {
        return {.kind = NotStartedReason::Kind::MaxFailures, .failures = m_failures};
    }
    if (m_next >= static_cast<size_t>(m_settings.canary) && m_failedCanary) {
        return {.kind = NotStartedReason::Kind::Canary,
                .canary = m_targets[*m_failedCanary].target};
    }
    return {};
}

int Fleet::Next() {
    std::unique_lock lock(m_mutex);
    const size_t canary = std::min(m_targets.size(), static_cast<size_t>(m_settings.canary));
    for (;;) {
        if (m_next >= m_targets.size()) {
            return -1;
        }
        // The first reason found is the one that stopped the run.
        if (const NotStartedReason stop = StopReasonLocked();
            stop.kind != NotStartedReason::Kind::None) {
            if (m_stopped.kind == NotStartedReason::Kind::None) {
                m_stopped = stop;
            }
            return -1;
        }
        if (m_next >= canary && static_cast<size_t>(m_canaryEnded) < canary) {
            m_changed.wait(lock);
            continue;
        }
        const size_t index = m_next++;
        m_live[index].running = true;
        m_live[index].stepStart = Clock::now();
        return static_cast<int>(index);
    }
}

DeviceReport Fleet::Upgrade(size_t index) {
    const auto start = Clock::now();
    const ResolvedTarget& target = m_targets[index];
    DeviceReport report;
    report.target = target.target;
    const CheckedImage& image = *m_settings.image;
    report.result.fileBytes = image.file.Size();
    bool cut = false;
    if (image.file.SizeChanged()) {
        // Cut short or grown in place: no device need be contacted to find that out.
        report.result.failure = UpgradeFailure::FileShort;
        report.result.readCause = "its size changed since it was checked";
        report.problem = image.path + ": " + report.result.readCause;
    } else {
        Steps steps(*this, index);
        report.result = Exchange(index, steps, &cut);
        if (report.result.failure == UpgradeFailure::FileShort) {
            report.problem = image.path + ": " + report.result.readCause;
        }
    }
    // The outcome the exchange's own rule gives for how far it came, also without an exchange.
    report.outcome = ClassifyUpgrade(report.result.failure, report.result.reply);
    if (cut) {
        report.outcome = InterruptedOutcome(report.outcome, report.result.WholeImageSent());
    }
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
}

UpgradeResult Fleet::Exchange(size_t index, Steps& steps, bool* cut) {
    const ResolvedTarget& target = m_targets[index];
    const CheckedImage& image = *m_settings.image;
    for (;;) {
        int ended = 0;
        {
            std::lock_guard lock(m_mutex);
            ended = m_ended;
        }
        UpgradeResult result = RunUpgrade(target.dotted.c_str(), target.target.port, image.file,
                                          steps, m_settings.limits, image.sha256);
        const DescriptorWait wait = result.connection == ConnectFailure::NoDescriptor
                                        ? AwaitDescriptor(ended)
                                        : DescriptorWait::GiveUp;
        if (wait != DescriptorWait::Retry) {
            *cut = steps.Cut() || wait == DescriptorWait::Cut;
            return result;
        }
    }
}

Fleet::DescriptorWait Fleet::AwaitDescriptor(int ended) {
    std::unique_lock lock(m_mutex);
    ++m_awaitingDescriptors;
    // The others that wait as well can free none: they are told to look again.
    m_changed.notify_all();
    DescriptorWait wait = DescriptorWait::Retry;
    for (;;) {
        const auto running = std::count_if(m_live.begin(), m_live.end(),
                                           [](const Live& live) { return live.running; });
        if (m_cutting) {
            wait = DescriptorWait::Cut;
        } else if (m_ended == ended && running == m_awaitingDescriptors) {
            wait = DescriptorWait::GiveUp;
        } else if (m_ended == ended) {
            m_changed.wait(lock);
            continue;
        }
        break;
    }
    --m_awaitingDescriptors;
    return wait;
}

void Fleet::Record(size_t index, const DeviceReport& report) {
    {
        std::lock_guard lock(m_mutex);
        m_live[index].running = false;
        ++m_ended;
        const bool failed = report.outcome != UpgradeOutcome::Succeeded;
        m_failures += failed ? 1 : 0;
        if (index < static_cast<size_t>(m_settings.canary)) {
            ++m_canaryEnded;
            if (failed && !m_failedCanary) {
                m_failedCanary = index;
            }
        }
        m_reports[index] = report;
        m_unpolled.push_back(index);
    }
    m_changed.notify_all();
}

void Fleet::SetStep(size_t index, RunningDevice::Step step) {
    std::lock_guard lock(m_mutex);
    m_live[index].device.step = step;
    m_live[index].stepStart = Clock::now();
}
