// Many devices upgraded in one run, in-process against simulated devices on 127.0.0.x: each
// device's own outcome, the bound of parallel transfers, and where a run stops (failures,
// canary, interrupts). The devices confirm who was contacted.
#include "fleet/fleet.h"

#include "fleet/fleet_census.h"
#include "tests/support/device_rack.h"
#include "tests/support/fleet_rack.h"
#include "tests/support/unused_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Outcomes = std::vector<UpgradeOutcome>;

// A rack's devices as a run's targets, its image as a run checks it, and the settings of a run
// that sends them that image.
FleetSettings Settings(const CheckedImage& image) {
    FleetSettings settings;
    settings.image = &image;
    settings.limits.replyTimeoutMs = 1000;
    return settings;
}

Outcomes OutcomesOf(const std::vector<DeviceReport>& reports) {
    Outcomes outcomes;
    for (const DeviceReport& report : reports) {
        outcomes.push_back(report.Outcome());
    }
    return outcomes;
}

// Waits until the run's transfers in progress look as the test needs them.
bool WaitUntilRunning(const Fleet& fleet,
                      const std::function<bool(const std::vector<RunningDevice>&)>& condition) {
    return WaitUntil([&] { return condition(fleet.Snapshot().running); });
}

// A run on a thread of its own, so that the test can interrupt it.
class BackgroundRun {
public:
    explicit BackgroundRun(Fleet& fleet)
        : m_thread([&fleet, this] {
              m_reports = fleet.Run();
              m_seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
          }) {}
    ~BackgroundRun() { Join(); }

    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // Once joined.
    const std::vector<DeviceReport>& Reports() const { return m_reports; }
    double Seconds() const { return m_seconds; }

private:
    Clock::time_point m_start = Clock::now();
    std::vector<DeviceReport> m_reports;
    double m_seconds = 0;
    std::thread m_thread;
};

TEST(Fleet, EachDeviceEndsInItsOwnOutcome) {
    DeviceRack rack({Answer(0), Answer(3), Verdict(BootVerdict::Close),
                     Verdict(BootVerdict::NoReply), Verdict(BootVerdict::Reply, true)});
    ASSERT_TRUE(rack.Started());
    std::vector<ResolvedTarget> targets = RackTargets(rack);
    // Nobody listens on the last one.
    targets.push_back({{"127.0.0.1", UnusedPort()}, "127.0.0.1"});
    const CheckedImage image = RackImage(rack);
    Fleet fleet(targets, Settings(image));
    const std::vector<DeviceReport> reports = fleet.Run();

    EXPECT_EQ(
        OutcomesOf(reports),
        (Outcomes{UpgradeOutcome::Succeeded, UpgradeOutcome::DeviceFailed, UpgradeOutcome::Failed,
                  UpgradeOutcome::NoReply, UpgradeOutcome::Failed, UpgradeOutcome::NotConnected}));
    EXPECT_EQ(reports[1].result.reply.status, 3u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(reports[i].target.port, rack.Device(i).Port());
        EXPECT_EQ(reports[i].result.bytesSent, rack.FileBytes());
    }
    const std::vector<size_t> contacted{1, 1, 1, 1, 1};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
    EXPECT_EQ(rack.Device(0).Sessions().front().sha256, rack.Digest());
}

TEST(Fleet, KeepsToItsBoundOfDevicesAtOnceAndReachesIt) {
    // Each device takes about half a second, long enough for the others to start meanwhile.
    DeviceRack rack(std::vector<BootBehaviour>(8, ReadingAt(100000)), 50000);
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.parallel = 3;
    Fleet fleet(RackTargets(rack), settings);
    const std::vector<DeviceReport> reports = fleet.Run();

    EXPECT_EQ(OutcomesOf(reports), Outcomes(8, UpgradeOutcome::Succeeded));
    EXPECT_EQ(rack.Gauge().Peak(), 3);
    const std::vector<size_t> contacted(8, 1);
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

// One worker is the caller's own thread: a window's single upgrade, which runs to its end on
// the window's thread, is shown each step and its end there.
TEST(Fleet, OneWorkerIsTheCallersThread) {
    DeviceRack rack({Answer(0), Answer(3)});
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.parallel = 1;
    Fleet fleet(RackTargets(rack), settings);
    std::vector<std::thread::id> threads;
    fleet.Run([&](const DeviceReport&) { threads.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(threads, std::vector(2, std::this_thread::get_id()));
}

// What a run holds is counted while it lives and let go when it ends, so that a window that
// closes with its run can tell that nothing was left behind.
TEST(Fleet, CountsItsWorkersAndConnectionsWhileTheyLive) {
    // Each device would take four seconds; the test cuts them short once both are sending.
    DeviceRack rack(std::vector<BootBehaviour>(3, ReadingAt(2000000)), 8 << 20, 16384);
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.parallel = 2;
    Fleet fleet(RackTargets(rack), settings);
    EXPECT_EQ(CurrentFleetCensus(), FleetCensus{});
    {
        BackgroundRun run(fleet);
        ASSERT_TRUE(WaitUntilRunning(fleet, [](const std::vector<RunningDevice>& running) {
            return running.size() == 2 &&
                   std::all_of(running.begin(), running.end(), [](const RunningDevice& device) {
                       return device.step == RunningDevice::Step::Sending;
                   });
        }));
        EXPECT_EQ(CurrentFleetCensus(), (FleetCensus{2, 2}));
        fleet.Interrupt(2);
    }
    EXPECT_EQ(CurrentFleetCensus(), FleetCensus{});
}

struct StopCase {
    const char* name;
    std::vector<uint32_t> statuses; // each device's verdict
    int parallel;
    int maxFailures;
    int canary;
    Outcomes expected;
    NotStartedReason::Kind reason; // of the devices not started
    int failedCanary = -1;         // the canary that reason names
};

constexpr UpgradeOutcome S = UpgradeOutcome::Succeeded;
constexpr UpgradeOutcome F = UpgradeOutcome::DeviceFailed;
constexpr UpgradeOutcome N = UpgradeOutcome::NotStarted;

using Why = NotStartedReason::Kind;

const StopCase kStopCases[] = {
    {"max_failures", {3, 0, 5, 0, 0}, 1, 2, 0, {F, S, F, N, N}, Why::MaxFailures},
    {"max_failures_not_reached", {3, 0, 0, 0, 0}, 2, 2, 0, {F, S, S, S, S}, Why::None},
    {"canary_failed", {0, 3, 0, 0, 0}, 4, 0, 2, {S, F, N, N, N}, Why::Canary, 1},
    {"canary_passed", {0, 0, 0, 3, 0}, 4, 0, 2, {S, S, S, F, S}, Why::None},
    {"canary_larger_than_the_bound", {0, 0, 0, 7, 0}, 2, 0, 4, {S, S, S, F, N}, Why::Canary, 3},
};

class FleetStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(FleetStops, WhereItShould) {
    const StopCase& c = GetParam();
    std::vector<BootBehaviour> behaviours;
    for (const uint32_t status : c.statuses) {
        behaviours.push_back(Answer(status));
    }
    DeviceRack rack(behaviours);
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.parallel = c.parallel;
    settings.maxFailures = c.maxFailures;
    settings.canary = c.canary;
    Fleet fleet(RackTargets(rack), settings);
    const std::vector<DeviceReport> reports = fleet.Run();

    EXPECT_EQ(OutcomesOf(reports), c.expected);
    // The devices not started were never contacted, and each says why.
    std::vector<size_t> expectedSessions;
    for (size_t i = 0; i < reports.size(); ++i) {
        expectedSessions.push_back(c.expected[i] == N ? 0 : 1);
        const NotStartedReason& reason = reports[i].notStarted;
        EXPECT_EQ(reason.kind, c.expected[i] == N ? c.reason : Why::None) << i;
        if (c.expected[i] == N && c.reason == Why::MaxFailures) {
            EXPECT_EQ(reason.failures, c.maxFailures);
        }
        if (c.expected[i] == N && c.reason == Why::Canary) {
            EXPECT_EQ(TargetText(reason.canary), rack.Target(static_cast<size_t>(c.failedCanary)));
        }
    }
    EXPECT_EQ(rack.SessionCounts(expectedSessions), expectedSessions);
}

INSTANTIATE_TEST_SUITE_P(Fleet, FleetStops, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Fleet, FirstInterruptLetsTheRunningFinishAndStartsNoMore) {
    DeviceRack rack(std::vector<BootBehaviour>(4, ReadingAt(100000)), 80000);
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.parallel = 2;
    Fleet fleet(RackTargets(rack), settings);
    BackgroundRun run(fleet);
    ASSERT_TRUE(WaitUntil([&] { return rack.Gauge().Current() == 2; }));
    fleet.Interrupt(1);
    run.Join();

    EXPECT_EQ(OutcomesOf(run.Reports()), (Outcomes{S, S, N, N}));
    EXPECT_EQ(run.Reports()[2].notStarted.kind, NotStartedReason::Kind::Interrupted);
    EXPECT_EQ(run.Reports()[3].notStarted.kind, NotStartedReason::Kind::Interrupted);
    const std::vector<size_t> contacted{1, 1, 0, 0};
    ASSERT_EQ(rack.SessionCounts(contacted), contacted);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(rack.Device(i).Sessions().front().imageComplete);
        EXPECT_EQ(rack.Device(i).Sessions().front().sha256, rack.Digest());
    }
}

TEST(Fleet, SecondInterruptClosesTheRunningConnectionsAtOnce) {
    // One device far from the end of its image (larger than what the sockets' buffers hold),
    // one waiting for a verdict that never comes.
    DeviceRack rack({ReadingAt(200000), Verdict(BootVerdict::NoReply), Answer(0)}, 8 << 20, 16384);
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.parallel = 2;
    settings.limits.replyTimeoutMs = 100000;
    Fleet fleet(RackTargets(rack), settings);
    BackgroundRun run(fleet);
    // The second device's whole image takes a while through a small window: on two cores under
    // Wine, 11 s were seen. The first device needs some 42 s for its own.
    const auto bothInPlace = [&] {
        return WaitUntil(
            [&] {
                const std::vector<RunningDevice> running = fleet.Snapshot().running;
                return running.size() == 2 && running[0].step == RunningDevice::Step::Sending &&
                       running[1].step == RunningDevice::Step::Waiting;
            },
            30000);
    };
    ASSERT_TRUE(bothInPlace());
    const Clock::time_point cut = Clock::now();
    fleet.Interrupt(1);
    fleet.Interrupt(2);
    run.Join();

    EXPECT_EQ(OutcomesOf(run.Reports()), (Outcomes{UpgradeOutcome::InterruptedSending,
                                                   UpgradeOutcome::InterruptedWaiting, N}));
    // Far sooner than the rest of the first image or the verdict's hundred seconds.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - cut).count(), 5.0);
    const std::vector<size_t> contacted{1, 1, 0};
    ASSERT_EQ(rack.SessionCounts(contacted), contacted);
    EXPECT_FALSE(rack.Device(0).Sessions().front().imageComplete);
    EXPECT_TRUE(rack.Device(1).Sessions().front().imageComplete);
}

TEST(Fleet, AConnectionMadeAfterTheSecondInterruptIsCutAsSoonAsItExists) {
    // The connect waits 100 ms before it looks for the answer: time enough for both
    // interrupts to land in the middle of it.
    DeviceRack rack({Answer(0)}, 8 << 20, 16384);
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.parallel = 1;
    Fleet fleet(RackTargets(rack), settings);
    BackgroundRun run(fleet);
    ASSERT_TRUE(WaitUntilRunning(fleet, [](const std::vector<RunningDevice>& running) {
        return running.size() == 1 && running[0].step == RunningDevice::Step::Connecting;
    }));
    fleet.Interrupt(1);
    fleet.Interrupt(2);
    run.Join();

    EXPECT_EQ(OutcomesOf(run.Reports()), Outcomes{UpgradeOutcome::InterruptedSending});
    const std::vector<size_t> contacted{1};
    ASSERT_EQ(rack.SessionCounts(contacted), contacted);
    EXPECT_FALSE(rack.Device(0).Sessions().front().imageComplete);
}

// A window's timer polls from its own thread while the workers record: every device's report
// comes exactly once, and no snapshot counts a device both as ended and as running.
TEST(Fleet, PollsGiveEachEndedDeviceOnceAndSnapshotsThatAgree) {
    DeviceRack rack({ReadingAt(200000), Answer(3), ReadingAt(200000), Answer(0), ReadingAt(200000),
                     Verdict(BootVerdict::Close)},
                    40000);
    ASSERT_TRUE(rack.Started());
    const CheckedImage image = RackImage(rack);
    FleetSettings settings = Settings(image);
    settings.parallel = 3;
    Fleet fleet(RackTargets(rack), settings);
    BackgroundRun run(fleet);

    std::vector<DeviceReport> polled;
    int polls = 0;
    for (bool done = false; !done && polls < 10000; ++polls) {
        const FleetSnapshot snapshot = fleet.Poll();
        EXPECT_EQ(snapshot.devices, 6);
        EXPECT_LE(snapshot.ended + static_cast<int>(snapshot.running.size()), snapshot.devices);
        EXPECT_LE(static_cast<int>(snapshot.running.size()), settings.parallel);
        EXPECT_LE(snapshot.failed, snapshot.ended);
        polled.insert(polled.end(), snapshot.endedSincePoll.begin(), snapshot.endedSincePoll.end());
        done = snapshot.ended == snapshot.devices;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.Join();

    const FleetSnapshot last = fleet.Poll();
    EXPECT_TRUE(last.running.empty());
    EXPECT_TRUE(last.endedSincePoll.empty());
    EXPECT_EQ(last.failed, 2);
    ASSERT_EQ(polled.size(), run.Reports().size());
    for (const DeviceReport& report : run.Reports()) {
        const auto same = [&](const DeviceReport& other) {
            return other.target.address == report.target.address &&
                   other.target.port == report.target.port;
        };
        EXPECT_EQ(std::count_if(polled.begin(), polled.end(), same), 1)
            << TargetText(report.target);
        const auto found = std::find_if(polled.begin(), polled.end(), same);
        ASSERT_NE(found, polled.end());
        EXPECT_EQ(found->Outcome(), report.Outcome());
    }
}

} // namespace
