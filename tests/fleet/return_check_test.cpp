// The return check of a run, in-process against simulated devices on 127.0.0.x that restart
// after their success verdict: each device is seen again through the discovery query, or ends
// did_not_return at its limit, without holding a worker; the user's interrupts end the waits.
#include "fleet/fleet.h"

#include "tests/support/device_rack.h"
#include "tests/support/fleet_rack.h"
#include "tools/devsim/discovery_responder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

BootBehaviour Restarting(int seconds, bool noReturn = false) {
    BootBehaviour behaviour;
    behaviour.restartSeconds = seconds;
    behaviour.noReturn = noReturn;
    return behaviour;
}

// The rack's devices answering the search as long as their boot service does.
class AnsweringRack {
public:
    explicit AnsweringRack(const std::vector<BootBehaviour>& behaviours) : m_rack(behaviours) {
        DiscoveryResponderOptions options;
        options.firstAddress = DeviceRack::Address(0);
        options.devices = static_cast<int>(m_rack.Size());
        options.bootPorts.clear();
        for (size_t i = 0; i < m_rack.Size(); ++i) {
            options.bootPorts.push_back(m_rack.Device(i).Port());
        }
        options.answering = [this](int device) {
            return m_rack.Device(static_cast<size_t>(device)).Answering();
        };
        m_responder = std::make_unique<DiscoveryResponder>(options);
        m_started = m_rack.Started() && m_responder->Start();
    }

    bool Started() const { return m_started; }
    DeviceRack& Rack() { return m_rack; }
    int Requests() const { return m_responder->Requests(); }

private:
    DeviceRack m_rack;
    std::unique_ptr<DiscoveryResponder> m_responder;
    bool m_started = false;
};

FleetSettings Waiting(const CheckedImage& image, int seconds) {
    FleetSettings settings;
    settings.image = &image;
    settings.limits.replyTimeoutMs = 1000;
    settings.waitReturn = std::chrono::seconds(seconds);
    return settings;
}

// One worker serves all three: the device behind the one that never answers again starts at
// once and is seen again before that one's limit; each report is put on record once, final.
TEST(ReturnCheck, EachDeviceIsSeenAgainOrFailsAtItsLimitWithoutHoldingAWorker) {
    AnsweringRack devices({Restarting(1), Restarting(0, true), Restarting(1)});
    ASSERT_TRUE(devices.Started());
    const CheckedImage image = RackImage(devices.Rack());
    FleetSettings settings = Waiting(image, 4);
    settings.parallel = 1;
    std::mutex recordedMutex;
    std::vector<UpgradeOutcome> recorded;
    settings.record = [&](size_t, const DeviceReport& report) {
        std::lock_guard lock(recordedMutex);
        recorded.push_back(report.Outcome());
        return true;
    };
    Fleet fleet(RackTargets(devices.Rack()), settings);
    int mostRestarting = 0;
    std::vector<std::string> ended;
    std::thread watcher([&] {
        WaitUntil([&] {
            const FleetSnapshot snapshot = fleet.Snapshot();
            mostRestarting = std::max(mostRestarting, snapshot.restarting);
            return snapshot.ended == 3;
        });
    });
    const auto start = Clock::now();
    const std::vector<DeviceReport> reports =
        fleet.Run([&](const DeviceReport& report) { ended.push_back(report.target.address); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    watcher.join();

    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].Outcome(), UpgradeOutcome::Succeeded);
    EXPECT_EQ(reports[1].Outcome(), UpgradeOutcome::DidNotReturn);
    EXPECT_EQ(reports[2].Outcome(), UpgradeOutcome::Succeeded);
    for (const size_t i : {0, 2}) {
        EXPECT_EQ(reports[i].returned.kind, ReturnCheck::Kind::Returned) << i;
        EXPECT_GE(reports[i].returned.seconds, 1.0) << i;
        EXPECT_LE(reports[i].returned.seconds, 4.0) << i;
    }
    EXPECT_EQ(reports[1].returned.kind, ReturnCheck::Kind::NotAsked);
    EXPECT_TRUE(reports[1].problem.empty()) << reports[1].problem;
    // The one that never answered again ended last, at its limit.
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended.back(), DeviceRack::Address(1));
    EXPECT_GE(seconds, 4.0);
    EXPECT_LT(seconds, 6.5);
    EXPECT_GE(mostRestarting, 2);
    std::lock_guard lock(recordedMutex);
    EXPECT_EQ(recorded.size(), 3u);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), UpgradeOutcome::DidNotReturn), 1);
    const std::vector<size_t> contacted{1, 1, 1};
    EXPECT_EQ(devices.Rack().SessionCounts(contacted), contacted);
    // One stream served all three: a request about every 2 s of the run.
    EXPECT_LE(devices.Requests(), static_cast<int>(seconds / 2) + 1);
}

// The first interrupt keeps the waits, the second ends them: not waited for, still succeeded.
TEST(ReturnCheck, TheSecondInterruptEndsTheWaits) {
    AnsweringRack devices({Restarting(60)});
    ASSERT_TRUE(devices.Started());
    const CheckedImage image = RackImage(devices.Rack());
    Fleet fleet(RackTargets(devices.Rack()), Waiting(image, 120));
    std::vector<DeviceReport> reports;
    std::thread run([&] { reports = fleet.Run(); });
    ASSERT_TRUE(WaitUntil([&] { return fleet.Snapshot().restarting == 1; }));
    ASSERT_EQ(fleet.Snapshot().running.size(), 1u);
    EXPECT_EQ(fleet.Snapshot().running.front().step, RunningDevice::Step::Restarting);
    fleet.Interrupt(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(fleet.Snapshot().restarting, 1);
    const auto cut = Clock::now();
    fleet.Interrupt(2);
    run.join();
    EXPECT_LT(Clock::now() - cut, std::chrono::seconds(1));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Outcome(), UpgradeOutcome::Succeeded);
    EXPECT_EQ(reports[0].returned.kind, ReturnCheck::Kind::NotWaited);
}

} // namespace
