// The overall line of a run while it goes, as the panel and the window show it, and what a
// drawn panel leaves at the end: counts, the canary, the stopping tally, elapsed time, rate and
// the time left.
#include "report/fleet_progress.h"
#include "report/fleet_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RunningDevice Sending(uint64_t sent, uint64_t total) {
    return {.target = {"127.0.0.9", 9500},
            .step = RunningDevice::Step::Sending,
            .sent = sent,
            .total = total};
}

TEST(FleetProgress, OverallLines) {
    const uint64_t mib = 1 << 20;
    FleetSnapshot running{.running = {Sending(mib / 2, mib), Sending(mib / 2, mib)},
                          .devices = 10,
                          .ended = 4,
                          .failed = 1,
                          .succeeded = 3,
                          .seconds = 50,
                          .bytesSent = 5 * mib};
    FleetSnapshot resumed = running;
    resumed.alreadyUpgraded = 2; // ended before the run: they take no time of it
    FleetSnapshot stopping = running;
    stopping.stopping = true;
    FleetSnapshot canary{.running = {Sending(0, mib)},
                         .devices = 50,
                         .seconds = 4000,
                         .canary = 1,
                         .canaryDevice = {"127.0.0.2", 9500},
                         .afterCanary = 49};
    FleetSnapshot canaries = canary;
    canaries.canary = 3;
    canaries.afterCanary = 47;
    FleetSnapshot starting{.devices = 2};
    const struct {
        const char* name;
        const FleetSnapshot& snapshot;
        const char* progress; // FleetProgressLine
        const char* panel;    // FleetPanelLine
    } cases[] = {
        // 5 of 10 devices' worth in 50 s: 50 s more.
        {"running", running, "4 of 10 devices done, 2 running, 1 failed",
         "4 of 10 devices done, 2 running, 1 failed; 0:50 elapsed, 102.4 KiB/s, about 0:50 left"},
        // 3 of the 8 to contact in 50 s: 5 more take 83 s.
        {"resumed", resumed, "4 of 10 devices done, 2 running, 1 failed",
         "4 of 10 devices done, 2 running, 1 failed; 0:50 elapsed, 102.4 KiB/s, about 1:23 left"},
        {"stopping", stopping,
         "Stopping: 2 running will finish, no further device starts (Ctrl-C again cuts them)",
         "Stopping: 2 running will finish, no further device starts (Ctrl-C again cuts them); 3 "
         "of 10 upgraded, 1 failed; 0:50 elapsed, 102.4 KiB/s"},
        // Nothing done yet: no time left is told.
        {"canary", canary,
         "Canary 127.0.0.2:9500 first, then 49 more: 0 of 50 devices done, 1 running",
         "Canary 127.0.0.2:9500 first, then 49 more: 0 of 50 devices done, 1 running; 1:06:40 "
         "elapsed, 0 B/s"},
        {"canaries", canaries,
         "Canary of 3 devices first, then 47 more: 0 of 50 devices done, 1 running",
         "Canary of 3 devices first, then 47 more: 0 of 50 devices done, 1 running; 1:06:40 "
         "elapsed, 0 B/s"},
        {"starting", starting, "0 of 2 devices done, 0 running",
         "0 of 2 devices done, 0 running; 0:00 elapsed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FleetProgressLine(c.snapshot, "Ctrl-C again"), c.progress);
        EXPECT_EQ(FleetPanelLine(c.snapshot, "Ctrl-C again"), c.panel);
    }
}

TEST(FleetProgress, TheEndLineCountsEveryKindAndTheTime) {
    std::vector<DeviceReport> reports(5);
    reports[0].result.outcome = UpgradeOutcome::Succeeded;
    reports[1].result.outcome = UpgradeOutcome::Succeeded;
    reports[2].result.outcome = UpgradeOutcome::NoReply;
    reports[3].result.outcome = UpgradeOutcome::AlreadyUpgraded;
    EXPECT_EQ(FleetEndLine(reports, 65.4),
              "2 of 5 devices upgraded, 1 failed, 1 not started; 1:05 elapsed");
    reports.resize(2);
    EXPECT_EQ(FleetEndLine(reports, 0.2), "2 of 2 devices upgraded; 0:00 elapsed");
}

} // namespace
