/*
 * Upgrades many devices on worker threads and decides when each may start, be tried again or be
 * held back. Each worker loops in Work: Next hands out a job, Announce asks the starting callback,
 * Upgrade makes the exchange and EndAttempt books its result. With a return check, a success
 * passes to the ReturnWatch and ends later in EndReturn. m_mutex guards the counters, m_reports
 * and m_live; a change that could release a waiter must be followed by a notify on m_changed.
 * m_ending lets one ended or retrying callback run at a time and is taken without m_mutex held.
 */
#include "fleet/fleet.h"

#include "fleet/fleet_census.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

// One device's exchange as it goes: the live panel's view of it, its connection for the
// user's interrupt, and the run's own observer told the same steps.
class Fleet::DeviceProgress : public UpgradeObserver {
public:
    // Without an observer in the settings, m_also refers to this object's own m_none, so each step
    // can be passed on without a null check.
    DeviceProgress(Fleet& fleet, size_t index)
        : m_fleet(fleet), m_index(index),
          m_also(fleet.m_settings.observer != nullptr ? *fleet.m_settings.observer : m_none) {}

    void Connecting() override {
        m_fleet.SetStep(m_index, RunningDevice::Step::Connecting);
        m_also.Connecting();
    }
    void Connected(Socket s) override {
        m_s = s;
        // The local address is needed by the return watch alone, and is looked up before the lock
        // is taken to keep the lock short.
        if (m_fleet.m_watch) {
            const std::string local = LocalAddressOf(s);
            std::lock_guard lock(m_fleet.m_mutex);
            m_fleet.m_live[m_index].localAddress = local;
        }
        // Counted until this object ends, after the exchange has closed the connection.
        m_counted.emplace(CensusEntry::Kind::Connection);
        // From here until Finished removes it, the socket is within reach of CloseAll in
        // Interrupt.
        m_fleet.m_connections.Add(s);
        m_also.Connected(s);
    }
    void Sending() override {
        m_fleet.SetStep(m_index, RunningDevice::Step::Sending);
        m_also.Sending();
    }
    void Sent(uint64_t sent, uint64_t total) override {
        {
            std::lock_guard lock(m_fleet.m_mutex);
            m_fleet.m_live[m_index].device.sent = sent;
            m_fleet.m_live[m_index].device.total = total;
        }
        m_also.Sent(sent, total);
    }
    void Waiting() override {
        m_fleet.SetStep(m_index, RunningDevice::Step::Waiting);
        m_also.Waiting();
    }
    void Finished(const UpgradeResult& result) override {
        // The result of Remove is what Cut() reports. Where no connection was made m_s is still
        // kNoSocket, and nothing is looked up.
        m_cut = m_s != kNoSocket && m_fleet.m_connections.Remove(m_s);
        m_also.Finished(result);
    }

    // Whether the user's interrupt shut the connection down.
    bool Cut() const { return m_cut; }

private:
    Fleet& m_fleet;
    size_t m_index;
    UpgradeObserver m_none;
    UpgradeObserver& m_also;
    Socket m_s = kNoSocket;
    bool m_cut = false;
    std::optional<CensusEntry> m_counted;
};

namespace {

// Whether the outcome allows another attempt (the outcome table says), unless the fault was the
// file's: a changed or unreadable image would fail again alike.
bool Retryable(const DeviceReport& report) {
    return DescribeUpgradeOutcome(report.Outcome()).retryable && report.problem.empty();
}

} // namespace

// m_targets, m_reports and m_live share one index per device. Two of them take their size from
// m_targets, which therefore has to be declared before them.
Fleet::Fleet(std::vector<ResolvedTarget> targets, FleetSettings settings)
    : m_targets(std::move(targets)), m_settings(std::move(settings)), m_reports(m_targets.size()),
      m_live(m_targets.size()) {
    for (size_t i = 0; i < m_targets.size(); ++i) {
        m_reports[i].target = m_targets[i].target;
        m_live[i].device.target = m_targets[i].target;
        // alreadyUpgraded may be shorter than the targets; a device beyond its end counts as not
        // upgraded.
        if (i < m_settings.alreadyUpgraded.size() && m_settings.alreadyUpgraded[i]) {
            // Ended before the run begins; a canary among them has shown the image already.
            m_reports[i].result.outcome = UpgradeOutcome::AlreadyUpgraded;
            ++m_ended;
            ++m_alreadyUpgraded;
            // With a canary of 2 and devices 0 and 5 already upgraded, only device 0 counts here,
            // and the canary still waits for device 1.
            m_canaryEnded += i < static_cast<size_t>(m_settings.canary) ? 1 : 0;
            m_unpolled.push_back(i);
        }
    }
    if (m_settings.waitReturn.count() > 0) {
        // The callback holds this, so the Fleet must stay where it is for as long as the watch may
        // call it.
        m_watch = std::make_unique<ReturnWatch>(
            m_settings.waitReturn, [this](const ReturnWatch::End& end) { EndReturn(end); });
    }
}

std::vector<DeviceReport> Fleet::Run(const Ended& ended, const Ended& retrying) {
    // At least one worker, but no more than devices: parallel 8 with 3 targets gives 3. No targets
    // give 0, and the loop further down then starts no thread.
    const size_t workers =
        std::min(m_targets.size(), static_cast<size_t>(std::max(1, m_settings.parallel)));
    // EndReturn calls ended through this pointer. The reference stays good because Run does not
    // return before the last return check has been told.
    m_endedCall = &ended;
    {
        std::lock_guard lock(m_mutex);
        m_runStart = Clock::now();
    }
    const auto work = [this, &ended, &retrying] {
        const CensusEntry counted(CensusEntry::Kind::Worker);
        Work(ended, retrying);
    };
    if (workers == 1) {
        // The caller's thread is the one worker: a window's single upgrade, which runs to its
        // end on the window's thread, shows its steps there.
        work();
    } else {
        // The jthreads join when this vector goes out of scope, so past the block no worker is
        // left.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < workers; ++i) {
            threads.emplace_back(work);
        }
    }
    // The workers leave once no further device may start; restarting devices may still wait.
    std::unique_lock lock(m_mutex);
    // m_restarting drops before the ended callback has run for that device; m_returnsTelling
    // covers the time from there until the callback is done.
    m_changed.wait(lock, [this] { return m_restarting == 0 && m_returnsTelling == 0; });
    // From m_next on, no device was handed out. Those still NotStarted get the reason that stopped
    // the run, while the already upgraded ones keep their outcome.
    for (size_t i = m_next; i < m_reports.size(); ++i) {
        if (m_reports[i].Outcome() == UpgradeOutcome::NotStarted) {
            m_reports[i].notStarted = m_stopped;
        }
    }
    return m_reports;
}

// A count of 1 only keeps further devices from starting; from 2 on, open connections and return
// checks are cut too. m_cutting is set before the sockets are shut, so an exchange that fails
// because of it finds the flag set when Upgrade looks. Once set, neither flag is cleared here.
void Fleet::Interrupt(int count) {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_cutting = m_cutting || count >= 2;
    }
    m_changed.notify_all();
    if (count >= 2) {
        m_connections.CloseAll();
        if (m_watch) {
            m_watch->Cut();
        }
    }
}

FleetSnapshot Fleet::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return SnapshotLocked();
}

// Each ended device is handed over once, so two callers polling the same Fleet would split the
// reports between them. Snapshot leaves the list alone.
FleetSnapshot Fleet::Poll() {
    std::lock_guard lock(m_mutex);
    FleetSnapshot snapshot = SnapshotLocked();
    for (const size_t index : m_unpolled) {
        snapshot.endedSincePoll.push_back(m_reports[index]);
    }
    m_unpolled.clear();
    return snapshot;
}

// The caller must hold m_mutex.
FleetSnapshot Fleet::SnapshotLocked() const {
    FleetSnapshot snapshot;
    snapshot.devices = Count();
    snapshot.ended = m_ended;
    snapshot.failed = m_failures;
    snapshot.succeeded = m_succeeded;
    snapshot.alreadyUpgraded = m_alreadyUpgraded;
    snapshot.stopping = m_stopping;
    snapshot.restarting = m_restarting;
    const Clock::time_point now = Clock::now();
    snapshot.seconds = std::chrono::duration<double>(now - m_runStart).count();
    // m_bytesSent covers ended attempts and the loop adds those under way. EndAttempt zeroes a
    // device's live count as it adds the attempt's bytes, so none are counted twice: 300 ended and
    // 50 under way show 350.
    snapshot.bytesSent = m_bytesSent;
    for (const Live& live : m_live) {
        if (live.running || live.restarting) {
            snapshot.running.push_back(live.device);
            snapshot.running.back().stepSeconds =
                std::chrono::duration<double>(now - live.stepStart).count();
            snapshot.bytesSent += live.device.sent;
        }
    }
    // A canary of 10 with 4 targets becomes 4, which leaves afterCanary at 0.
    const size_t canary = std::min(m_targets.size(), static_cast<size_t>(m_settings.canary));
    // The canary fields are filled only while the canary is undecided: not all ended, none failed
    // and no interrupt.
    if (static_cast<size_t>(m_canaryEnded) < canary && !m_failedCanary && !m_stopping) {
        snapshot.canary = static_cast<int>(canary);
        snapshot.afterCanary = static_cast<int>(m_targets.size() - canary);
        for (size_t i = 0; i < canary; ++i) {
            if (m_reports[i].Outcome() == UpgradeOutcome::NotStarted || m_live[i].running ||
                m_live[i].restarting) {
                snapshot.canaryDevice = m_targets[i].target;
                break;
            }
        }
    }
    return snapshot;
}

void Fleet::Work(const Ended& ended, const Ended& retrying) {
    for (std::optional<Job> job = Next(); job; job = Next()) {
        DeviceReport report;
        bool again = false;
        // A cancelled retry skips Announce and goes to the else branch, as does an attempt that
        // Announce turned down.
        if (job->kind == Job::Kind::Exchange && Announce(job->index)) {
            report = Upgrade(job->index);
            const AttemptEnd end = EndAttempt(job->index, report);
            if (end == AttemptEnd::Restarting) {
                // An ended exchange may have freed a descriptor or changed what Next can hand out.
                // The ended callback for this device comes from EndReturn, not from here.
                m_changed.notify_all();
                continue;
            }
            again = end == AttemptEnd::RetryScheduled;
        } else {
            std::unique_lock lock(m_mutex);
            if (m_reports[job->index].attempts == 0) {
                // Never contacted: told with the devices not started.
                lock.unlock();
                m_changed.notify_all();
                continue;
            }
            // The device was not counted as ended when its retry was scheduled, so it is counted
            // here, with the report of its last attempt.
            EndLocked(job->index);
            report = m_reports[job->index];
        }
        // Needed after a scheduled retry too: a worker waiting without a deadline must learn when
        // the retry is due.
        m_changed.notify_all();
        // m_mutex is not held during the callback, so it may call Snapshot or Poll without a
        // deadlock.
        std::lock_guard ending(m_ending);
        if (const Ended& call = again ? retrying : ended) {
            call(report);
        }
    }
}

// The caller must hold m_mutex. The first match wins, so an interrupt is named even when the
// failure limit is reached as well.
NotStartedReason Fleet::StopReasonLocked() const {
    if (m_stopping) {
        return {.kind = NotStartedReason::Kind::Interrupted};
    }
    if (m_notRecorded) {
        return {.kind = NotStartedReason::Kind::NotRecorded};
    }
    if (m_settings.maxFailures > 0 && m_failures >= m_settings.maxFailures) {
        return {.kind = NotStartedReason::Kind::MaxFailures, .failures = m_failures};
    }
    // A failed canary holds back only the devices after the group. With a canary of 3, device 0
    // failed and m_next at 2, device 2 still starts; at 3 the run stops.
    if (m_next >= static_cast<size_t>(m_settings.canary) && m_failedCanary) {
        return {.kind = NotStartedReason::Kind::Canary,
                .canary = m_targets[*m_failedCanary].target};
    }
    return {};
}

// Blocks until there is a job or nothing more can come, in which case the empty result sends the
// worker home. Each pass judges the whole state anew, as a wait may end for many reasons.
std::optional<Fleet::Job> Fleet::Next() {
    std::unique_lock lock(m_mutex);
    const size_t canary = std::min(m_targets.size(), static_cast<size_t>(m_settings.canary));
    for (;;) {
        while (m_next < m_targets.size() &&
               m_reports[m_next].Outcome() == UpgradeOutcome::AlreadyUpgraded) {
            ++m_next;
        }
        // The first reason found is the one that stopped the run. Retries not yet begun are
        // cancelled: those devices end with their last attempt's outcome.
        if (const NotStartedReason stop = StopReasonLocked();
            stop.kind != NotStartedReason::Kind::None) {
            // Recorded only while a device is left to start: a limit reached by the last device
            // has held nobody back.
            if (m_next < m_targets.size() && m_stopped.kind == NotStartedReason::Kind::None) {
                m_stopped = stop;
            }
            if (m_retries.empty()) {
                return std::nullopt;
            }
            // Each call cancels one retry, and the workers' next calls take the others until the
            // list is empty.
            const size_t index = m_retries.front().index;
            m_retries.erase(m_retries.begin());
            return Job{index, Job::Kind::CancelledRetry};
        }
        const Clock::time_point now = Clock::now();
        std::optional<size_t> start;
        // m_retries is sorted by due time, so the front is the earliest. A due retry goes before a
        // device not yet tried.
        if (!m_retries.empty() && m_retries.front().due <= now) {
            start = m_retries.front().index;
            // With a canary of 2, indexes 0 and 1 start at once and index 2 only when
            // m_canaryEnded has reached 2.
            m_retries.erase(m_retries.begin());
        } else if (m_next < m_targets.size() &&
                   (m_next < canary || static_cast<size_t>(m_canaryEnded) >= canary)) {
            start = m_next++;
        }
        if (start) {
            m_live[*start].running = true;
            m_live[*start].stepStart = now;
            // Raised under the same lock that took the job, so another worker cannot see an idle
            // run and leave while this device may still need a retry.
            ++m_inExchange;
            return Job{*start, Job::Kind::Exchange};
        }
        // Nothing to start now: done, unless a device in its exchange or its return check may
        // yet be tried again or end the canary, or a retry waits for its time.
        if (m_retries.empty() && m_inExchange == 0 && m_restarting == 0) {
            return std::nullopt;
        }
        if (m_retries.empty()) {
            m_changed.wait(lock);
        } else {
            m_changed.wait_until(lock, m_retries.front().due);
        }
    }
}

// The starting callback gets the attempt's number, counted from 1, and runs without m_mutex. If it
// returns false the attempt is not made: what Next booked is undone and m_notRecorded stops the
// run. Only a first attempt gets a notStarted reason; a later one keeps the report of the attempt
// before.
bool Fleet::Announce(size_t index) {
    int attempt = 0;
    {
        std::lock_guard lock(m_mutex);
        attempt = m_reports[index].attempts + 1;
    }
    if (!m_settings.starting || m_settings.starting(index, attempt)) {
        return true;
    }
    std::lock_guard lock(m_mutex);
    m_live[index].running = false;
    --m_inExchange;
    m_notRecorded = true;
    if (attempt == 1) {
        m_reports[index].notStarted = {.kind = NotStartedReason::Kind::NotRecorded};
    }
    return false;
}

DeviceReport Fleet::Upgrade(size_t index) {
    const auto start = Clock::now();
    const ResolvedTarget& target = m_targets[index];
    DeviceReport report;
    report.target = target.target;
    {
        std::lock_guard lock(m_mutex);
        report.attempts = m_reports[index].attempts + 1;
    }
    const CheckedImage& image = *m_settings.image;
    report.result.fileBytes = image.file.Size();
    bool cut = false;
    if (image.file.SizeChanged()) {
        // Cut short or grown in place: no device need be contacted to find that out.
        report.result.failure = UpgradeFailure::FileShort;
        report.result.readCause = "its size changed since it was checked";
        report.problem = image.path + ": " + report.result.readCause;
    } else {
        DeviceProgress progress(*this, index);
        report.result = Exchange(index, progress, &cut);
        // A problem text set here also makes Retryable refuse another attempt.
        if (report.result.failure == UpgradeFailure::FileShort) {
            report.problem = image.path + ": " + report.result.readCause;
        } else if (const char* cause = FailureCause(report.result.failure)) {
            report.problem = image.path + ": " + cause;
        }
    }
    {
        // An exchange the user's second interrupt met ends interrupted, also one whose
        // connection was still being made.
        std::lock_guard lock(m_mutex);
        cut = cut || m_cutting;
    }
    // The outcome the exchange's own rule gives for how far it came, also without an exchange.
    report.result.outcome = ClassifyUpgrade(report.result.failure, report.result.reply);
    if (cut) {
        report.result.outcome =
            InterruptedOutcome(report.result.outcome, report.result.WholeImageSent());
    }
    // The time includes waiting for a free descriptor, but not the delay before a retry.
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
}

// Repeats the exchange within one attempt while it fails only for want of a descriptor and another
// exchange may free one.
UpgradeResult Fleet::Exchange(size_t index, DeviceProgress& progress, bool* cut) {
    const ResolvedTarget& target = m_targets[index];
    const CheckedImage& image = *m_settings.image;
    for (;;) {
        int ended = 0;
        {
            std::lock_guard lock(m_mutex);
            // Read before the exchange, so one that ends meanwhile is not missed: with 4 read here
            // and 5 found by AwaitDescriptor, the next try follows at once.
            ended = m_exchangesEnded;
        }
        UpgradeResult result = RunUpgrade(target.dotted.c_str(), target.target.port, image.file,
                                          progress, m_settings.limits, image.sha256);
        const DescriptorWait wait = result.connection == ConnectFailure::NoDescriptor
                                        ? AwaitDescriptor(ended)
                                        : DescriptorWait::GiveUp;
        if (wait != DescriptorWait::Retry) {
            *cut = progress.Cut() || wait == DescriptorWait::Cut;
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
        // The count includes the caller's own device. With 4 running and 3 waiting, the fourth can
        // still free a descriptor; once all 4 wait nobody can, and each gives up. A lone device
        // gives up at once.
        const auto running = std::count_if(m_live.begin(), m_live.end(),
                                           [](const Live& live) { return live.running; });
        if (m_cutting) {
            wait = DescriptorWait::Cut;
        } else if (m_exchangesEnded == ended && running == m_awaitingDescriptors) {
            wait = DescriptorWait::GiveUp;
        } else if (m_exchangesEnded == ended) {
            m_changed.wait(lock);
            continue;
        }
        break;
    }
    --m_awaitingDescriptors;
    return wait;
}

// Books an attempt in one of three ways: handed to the return watch, scheduled again or ended.
// EndLocked runs only for the last, so a device is counted once however many attempts it takes.
Fleet::AttemptEnd Fleet::EndAttempt(size_t index, const DeviceReport& report) {
    if (m_watch && report.Outcome() == UpgradeOutcome::Succeeded) {
        const Clock::time_point verdict = Clock::now();
        ReturnWatch::Watched watched{
            index, {}, m_targets[index].dotted, report.target.port, verdict};
        {
            std::lock_guard lock(m_mutex);
            Live& live = m_live[index];
            live.running = false;
            live.restarting = true;
            live.device.step = RunningDevice::Step::Restarting;
            live.stepStart = verdict;
            watched.localAddress = live.localAddress;
            --m_inExchange;
            ++m_exchangesEnded;
            ++m_restarting;
            m_bytesSent += report.result.bytesSent;
            live.device.sent = 0;
            m_reports[index] = report;
        }
        // Added only after the report is stored and m_restarting raised, as EndReturn relies on
        // both. The record callback is left to EndReturn, which knows the final outcome.
        m_watch->Add(std::move(watched));
        return AttemptEnd::Restarting;
    }
    // Called without m_mutex held; with no callback set, the attempt counts as recorded.
    const bool recorded = !m_settings.record || m_settings.record(index, report);
    std::lock_guard lock(m_mutex);
    m_live[index].running = false;
    --m_inExchange;
    ++m_exchangesEnded;
    m_bytesSent += report.result.bytesSent;
    m_live[index].device.sent = 0;
    m_reports[index] = report;
    // Set before the test below, so an attempt that could not be recorded is not scheduled again.
    m_notRecorded = m_notRecorded || !recorded;
    // With retries at 2, attempts 1 and 2 may be followed by another, which makes 3 in all.
    if (Retryable(report) && report.attempts <= m_settings.retries &&
        StopReasonLocked().kind == NotStartedReason::Kind::None) {
        // Each further attempt waits twice as long as the one before.
        const std::chrono::milliseconds longest = std::chrono::seconds(kMaxRetryDelaySeconds);
        std::chrono::milliseconds delay = m_settings.retryDelay;
        // With a delay of 5 seconds, attempt 1 is followed by 5, attempt 2 by 10 and attempt 3 by
        // 20. Doubling stops at the longest delay, which keeps the value from overflowing, and the
        // minimum below trims the last step.
        for (int i = 1; i < report.attempts && delay < longest; ++i) {
            delay *= 2;
        }
        const Retry retry{Clock::now() + std::min(delay, longest), index};
        // Keeps the list sorted by due time; of two retries due at the same moment, the one
        // scheduled first stays in front.
        m_retries.insert(
            std::upper_bound(m_retries.begin(), m_retries.end(), retry,
                             [](const Retry& a, const Retry& b) { return a.due < b.due; }),
            retry);
        return AttemptEnd::RetryScheduled;
    }
    EndLocked(index);
    return AttemptEnd::DeviceEnded;
}

void Fleet::EndReturn(const ReturnWatch::End& end) {
    DeviceReport report;
    {
        std::lock_guard lock(m_mutex);
        report = m_reports[end.index];
    }
    switch (end.kind) {
    case ReturnWatch::End::Kind::Returned:
        report.returned = {ReturnCheck::Kind::Returned, end.seconds};
        break;
    case ReturnWatch::End::Kind::NotWaited:
        report.returned = {ReturnCheck::Kind::NotWaited};
        break;
    case ReturnWatch::End::Kind::NoAnswer:
        // The stored success is replaced, so EndLocked judges the device by DidNotReturn. The
        // other two cases leave the outcome as it was.
        report.result.outcome = UpgradeOutcome::DidNotReturn;
        report.problem = end.problem;
        break;
    }
    const bool recorded = !m_settings.record || m_settings.record(end.index, report);
    {
        std::lock_guard lock(m_mutex);
        m_live[end.index].restarting = false;
        --m_restarting;
        // Raised under the lock that lowers m_restarting, so Run cannot find both at 0 before the
        // callback below has been made.
        ++m_returnsTelling;
        m_reports[end.index] = report;
        m_notRecorded = m_notRecorded || !recorded;
        EndLocked(end.index);
    }
    m_changed.notify_all();
    {
        std::lock_guard ending(m_ending);
        if (m_endedCall != nullptr && *m_endedCall) {
            (*m_endedCall)(report);
        }
    }
    {
        std::lock_guard lock(m_mutex);
        --m_returnsTelling;
    }
    // Run may be waiting for m_returnsTelling to reach 0.
    m_changed.notify_all();
}

// Call with m_mutex held, once per device, and after its final report is in m_reports, since the
// counts are taken from there.
void Fleet::EndLocked(size_t index) {
    ++m_ended;
    const bool failed = DescribeUpgradeOutcome(m_reports[index].Outcome()).failure;
    m_failures += failed ? 1 : 0;
    m_succeeded += m_reports[index].Outcome() == UpgradeOutcome::Succeeded ? 1 : 0;
    if (index < static_cast<size_t>(m_settings.canary)) {
        ++m_canaryEnded;
        // Keeps the canary that was the first to end in failure, which need not be the one with
        // the lowest index.
        if (failed && !m_failedCanary) {
            m_failedCanary = index;
        }
    }
    m_unpolled.push_back(index);
}

// Takes m_mutex itself, so it must not be called with the lock held. Resetting stepStart makes
// stepSeconds count from the new step.
void Fleet::SetStep(size_t index, RunningDevice::Step step) {
    std::lock_guard lock(m_mutex);
    m_live[index].device.step = step;
    m_live[index].stepStart = Clock::now();
}
