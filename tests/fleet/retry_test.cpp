// A run that tries devices again: only those the image did not reach whole, each counted once
// after its last attempt, every attempt put on record, and the retries not yet begun cancelled
// by the first interrupt. Devices that refuse a connection are ports nobody listens on (the
// refusal takes the connect's whole limit); the one whose sending fails resets the connection
// early in an image larger than the sockets' buffers.
#include "fleet/fleet.h"

#include "tests/support/device_rack.h"
#include "tests/support/fleet_rack.h"
#include "tests/support/unused_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The settings hold the image's address, not a copy, so the caller's image must outlive the run.
// One worker keeps the order of attempts predictable, and the zero delay lets a test that does not
// measure the wait retry at once.
FleetSettings Settings(const CheckedImage& image) {
    FleetSettings settings;
    settings.image = &image;
    settings.parallel = 1;
    settings.limits.replyTimeoutMs = 1000;
    settings.retryDelay = 0ms;
    return settings;
}

// What was put on record, attempt by attempt: the target's index, the outcome, the attempt.
class Record {
public:
    // The callback captures this, so the record must outlive the run that calls it. It returns
    // true because false would tell the fleet that the report was not kept, and no further device
    // would be started.
    std::function<bool(size_t, const DeviceReport&)> Callback() {
        return [this](size_t index, const DeviceReport& report) {
            std::lock_guard lock(m_mutex);
            m_recorded.push_back({index, report.Outcome(), report.attempts});
            return true;
        };
    }
    struct Entry {
        size_t index;
        UpgradeOutcome outcome;
        int attempt;
        // Lets a test compare the whole list at once, so that a missing, extra or reordered
        // attempt fails it.
        bool operator==(const Entry&) const = default;
    };
    // Returns a copy made under the lock, so the caller can read it without holding the mutex.
    std::vector<Entry> Kept() const {
        std::lock_guard lock(m_mutex);
        return m_recorded;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_recorded;
};

// Each call asks for a port anew. A test that later brings the device up has to keep the returned
// target and listen on that same port.
ResolvedTarget Unreachable(const std::string& address) {
    return {{address, UnusedPort()}, address};
}

BootBehaviour ResetEarly() {
    BootBehaviour behaviour;
    // Well below both the image's size and what it would take to send it whole: 32768 of 8388608
    // bytes, one part in 256.
    behaviour.resetAfterBytes = 32768;
    return behaviour;
}

constexpr size_t kImageBytes = 8 << 20;
// Kept small so that little of the image can wait in the device's buffer; the sender still has
// most of it to send when the reset comes.
constexpr int kDeviceBufferBytes = 16384;

TEST(Retries, AnUnreachableDeviceIsUpgradedOnALaterAttempt) {
    // The rack supplies just the image and its digest here; its own device is not among the
    // fleet's targets.
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    const ResolvedTarget late = Unreachable("127.0.0.9");
    FleetSettings settings = Settings(image);
    settings.retries = 3;
    settings.retryDelay = 200ms;
    Record record;
    settings.record = record.Callback();
    Fleet fleet({late}, settings);
    // The device comes up as its first attempt ends.
    std::unique_ptr<BootService> device;
    std::vector<int> retried;
    Clock::time_point firstEnded;
    // The first callback, for devices that have ended, is left empty; the second is called after
    // an attempt that will be followed by another.
    const std::vector<DeviceReport> reports = fleet.Run({}, [&](const DeviceReport& report) {
        retried.push_back(report.attempts);
        // Taken before the device is started, so the time measured covers the whole retry delay.
        firstEnded = Clock::now();
        // Started within the callback, on the address and port of the failed attempt, so that it
        // is listening when the second attempt comes 200 ms later.
        device = std::make_unique<BootService>(
            BootServiceOptions{.address = late.dotted, .port = late.target.port});
        EXPECT_TRUE(device->Start());
    });
    const auto waited = Clock::now() - firstEnded;

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Outcome(), UpgradeOutcome::Succeeded);
    EXPECT_EQ(reports[0].attempts, 2);
    // Of the three retries allowed one was used: the callback ran once, with the count of the
    // attempt that had just failed, and not again after the success.
    EXPECT_EQ(retried, std::vector<int>{1});
    EXPECT_EQ(record.Kept(), (std::vector<Record::Entry>{{0, UpgradeOutcome::NotConnected, 1},
                                                         {0, UpgradeOutcome::Succeeded, 2}}));
    // A lower bound only, since the time also includes starting the device and the second attempt
    // itself.
    EXPECT_GE(waited, 200ms);
    ASSERT_TRUE(device->WaitForSessions(1, 10000));
    EXPECT_EQ(device->Sessions().front().sha256, rack.Digest());
}

struct RetryCase {
    const char* name;
    BootBehaviour behaviour;
    size_t imageBytes;
    UpgradeOutcome outcome;
    // The first attempt counts too: with two retries, a device that fails each time ends at 1 + 2
    // = 3.
    size_t attempts; // with two retries allowed
};

// The device that had the whole image may be writing it: it is never sent the image again.
const RetryCase kRetryCases[] = {
    {"sending_failed", ResetEarly(), kImageBytes, UpgradeOutcome::SendingFailed, 3},
    {"device_failed", Answer(3), 5000, UpgradeOutcome::DeviceFailed, 1},
    {"no_reply", Verdict(BootVerdict::NoReply), 5000, UpgradeOutcome::NoReply, 1},
    {"failed", Verdict(BootVerdict::Close), 5000, UpgradeOutcome::Failed, 1},
};

class RetriedOrNot : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetriedOrNot, ByHowFarTheImageCame) {
    const RetryCase& c = GetParam();
    DeviceRack rack({c.behaviour}, c.imageBytes, kDeviceBufferBytes);
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.retries = 2;
    Fleet fleet(RackTargets(rack), settings);
    const std::vector<DeviceReport> reports = fleet.Run();

    EXPECT_EQ(reports[0].Outcome(), c.outcome);
    EXPECT_EQ(static_cast<size_t>(reports[0].attempts), c.attempts);
    // Each attempt here reaches the device, so its sessions must equal the attempts: 3 where the
    // sending failed, 1 for the other cases. A report that miscounted would differ from what the
    // device saw.
    const std::vector<size_t> contacted{c.attempts};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

// The case's name becomes the end of the test's name, as in
// Retries/RetriedOrNot.ByHowFarTheImageCame/sending_failed. GoogleTest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Retries, RetriedOrNot, ::testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Retries, MaxFailuresCountsADeviceOnceAfterItsLastAttempt) {
    // Counted at each attempt, the first device's second one would reach the limit and leave
    // the others unstarted.
    DeviceRack rack({Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    std::vector<ResolvedTarget> targets = RackTargets(rack);
    // Put first so that the single worker meets the failing device before the two that succeed,
    // whose indexes move to 1 and 2.
    targets.insert(targets.begin(), Unreachable("127.0.0.9"));
    FleetSettings settings = Settings(image);
    settings.retries = 1;
    settings.maxFailures = 2;
    Fleet fleet(targets, settings);
    const std::vector<DeviceReport> reports = fleet.Run();

    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].Outcome(), UpgradeOutcome::NotConnected);
    EXPECT_EQ(reports[0].attempts, 2);
    EXPECT_EQ(reports[1].Outcome(), UpgradeOutcome::Succeeded);
    EXPECT_EQ(reports[2].Outcome(), UpgradeOutcome::Succeeded);
    // Two failed attempts make one failed device, which stays below the limit of 2.
    EXPECT_EQ(fleet.Snapshot().failed, 1);
}

TEST(Retries, AWaitingRetryHoldsNoWorker) {
    // One worker: while the first device waits for its second attempt, the other is upgraded.
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    std::vector<ResolvedTarget> targets = RackTargets(rack);
    targets.insert(targets.begin(), Unreachable("127.0.0.9"));
    FleetSettings settings = Settings(image);
    settings.retries = 1;
    settings.retryDelay = 1s;
    Record record;
    settings.record = record.Callback();
    Fleet fleet(targets, settings);
    const std::vector<DeviceReport> reports = fleet.Run();

    // The order is what proves it: a worker that slept through the one-second delay would have
    // recorded device 0 twice before device 1.
    EXPECT_EQ(record.Kept(), (std::vector<Record::Entry>{{0, UpgradeOutcome::NotConnected, 1},
                                                         {1, UpgradeOutcome::Succeeded, 1},
                                                         {0, UpgradeOutcome::NotConnected, 2}}));
    EXPECT_EQ(reports[0].attempts, 2);
}

TEST(Retries, TheFirstInterruptCancelsTheRetriesNotYetBegun) {
    TempFolder folder;
    folder.WriteFile("fw.bin", 100);
    CheckedImage image;
    std::string error;
    ASSERT_TRUE(CheckImage(folder.PathOf("fw.bin"), &image, &error)) << error;
    FleetSettings settings = Settings(image);
    settings.retries = 5;
    // Long enough that waiting out even one of the five delays would break the 10 s bound below.
    settings.retryDelay = 30s;
    Fleet fleet({Unreachable("127.0.0.9")}, settings);
    std::vector<DeviceReport> ended;
    const auto start = Clock::now();
    // The interrupt comes from inside the retry callback, when the first attempt has failed and
    // the second has not begun. The fleet therefore has to accept it on the thread that is running
    // the callback.
    const std::vector<DeviceReport> reports =
        fleet.Run([&](const DeviceReport& report) { ended.push_back(report); },
                  [&](const DeviceReport&) { fleet.Interrupt(1); });

    EXPECT_LT(Clock::now() - start, 10s);
    // Cancelling the retry makes the failed first attempt final: the device is reported as ended
    // once, with its own outcome and one attempt rather than the six allowed.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].Outcome(), UpgradeOutcome::NotConnected);
    EXPECT_EQ(ended[0].attempts, 1);
    EXPECT_EQ(reports[0].attempts, 1);
    // The cancelled device must also be counted as ended and failed, not left waiting in the
    // totals.
    const FleetSnapshot last = fleet.Snapshot();
    EXPECT_EQ(last.ended, 1);
    EXPECT_EQ(last.failed, 1);
}

TEST(Fleet, DevicesAlreadyUpgradedAreNotContactedAndPassTheCanary) {
    DeviceRack rack({Answer(0), Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.canary = 1;
    // One flag for each target, by index: the first and third count as done, and the first is also
    // the canary, so the run has to get past it without an upload.
    settings.alreadyUpgraded = {true, false, true};
    Record record;
    settings.record = record.Callback();
    Fleet fleet(RackTargets(rack), settings);
    // Ended before the run begins, and polled as such by a window.
    const FleetSnapshot before = fleet.Poll();
    EXPECT_EQ(before.ended, 2);
    ASSERT_EQ(before.endedSincePoll.size(), 2u);
    EXPECT_EQ(before.endedSincePoll[1].Outcome(), UpgradeOutcome::AlreadyUpgraded);
    const std::vector<DeviceReport> reports = fleet.Run();

    EXPECT_EQ(reports[0].Outcome(), UpgradeOutcome::AlreadyUpgraded);
    EXPECT_EQ(reports[1].Outcome(), UpgradeOutcome::Succeeded);
    EXPECT_EQ(reports[2].Outcome(), UpgradeOutcome::AlreadyUpgraded);
    // Devices 0 and 2 leave no entry, since nothing was attempted on them in this run.
    EXPECT_EQ(record.Kept(), (std::vector<Record::Entry>{{1, UpgradeOutcome::Succeeded, 1}}));
    const std::vector<size_t> contacted{0, 1, 0};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

TEST(Fleet, AReportThatCannotBePutOnRecordStartsNoFurtherDevice) {
    DeviceRack rack({Answer(0), Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    // Stands for a record that cannot be written. Settings allows one worker, which matters here:
    // with more, the other devices could have started before the first report was refused.
    settings.record = [](size_t, const DeviceReport&) { return false; };
    Fleet fleet(RackTargets(rack), settings);
    const std::vector<DeviceReport> reports = fleet.Run();

    // The refused record does not change the outcome of the device already upgraded; it just keeps
    // the two behind it from being started, as their session counts of 0 confirm.
    EXPECT_EQ(reports[0].Outcome(), UpgradeOutcome::Succeeded);
    EXPECT_EQ(reports[1].Outcome(), UpgradeOutcome::NotStarted);
    EXPECT_EQ(reports[2].Outcome(), UpgradeOutcome::NotStarted);
    const std::vector<size_t> contacted{1, 0, 0};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

} // namespace
