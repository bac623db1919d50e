// The bytes a device gets are the bytes that were checked: a run opens and digests its image
// once, and sends every device what it reads through that handle, each device's exchange
// checking its own reading before the last piece goes out. Another program changes the file
// while the first device is in the middle of it; what the devices received tells the rest.
#include "fleet/fleet.h"

#include "tests/support/device_rack.h"
#include "tests/support/file_changes.h"
#include "tests/support/fleet_rack.h"
#include "tests/support/upgrade_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Outcomes = std::vector<UpgradeOutcome>;
constexpr UpgradeOutcome S = UpgradeOutcome::Succeeded;
constexpr UpgradeOutcome F = UpgradeOutcome::SendingFailed;

struct ChangeCase {
    const char* name;
    std::function<FileChange(const DeviceRack&)> change;
    // Where the system lets the change happen:
    Outcomes outcomes;
    std::vector<size_t> contacted;
    bool imageChanged; // the devices contacted read other bytes than the checked ones

    friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

const ChangeCase kChangeCases[] = {
    // The run's handle sees the file shrink: the device in the middle of it runs out of bytes,
    // the others are not contacted at all.
    {"cut_short",
     [](const DeviceRack& rack) { return CutShort(rack.File(), 1000); },
     {F, F, F},
     {1, 0, 0},
     false},
    // What a build server writing its output again does.
    {"overwritten_in_place",
     [](const DeviceRack& rack) { return OverwriteInPlace(rack.File()); },
     {F, F, F},
     {1, 1, 1},
     true},
    // A new file under the old name: the run goes on with the one it opened.
    {"renamed_and_replaced",
     [](const DeviceRack& rack) {
         const FileChange renamed = Rename(rack.File(), rack.Folder().PathOf("fw-old.bin"));
         if (renamed == FileChange::Made) {
             rack.Folder().WriteFile("fw.bin", rack.FileBytes());
             EXPECT_EQ(OverwriteInPlace(rack.File()), FileChange::Made);
         }
         return renamed;
     },
     {S, S, S},
     {1, 1, 1},
     false},
};

class ImageChangedUnderTheRun : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ImageChangedUnderTheRun, NoDeviceGetsAWholeImageOtherThanTheCheckedOne) {
    const ChangeCase& c = GetParam();
    // The first device pauses early in the image, with small buffers: the sender is held far
    // from the end when the file changes. The others read at full speed.
    constexpr size_t kImageBytes = 8 << 20;
    DeviceRack rack({{.stallMs = 1500, .stallAfterBytes = 65536}, Answer(0), Answer(0)},
                    kImageBytes, 16384);
    ASSERT_TRUE(rack.Started());
    CheckedImage image;
    std::string error;
    ASSERT_TRUE(CheckImage(rack.File(), &image, &error)) << error;
    ASSERT_EQ(image.sha256, rack.Digest());
    const std::vector<ResolvedTarget> targets = RackTargets(rack);
    FleetSettings settings;
    settings.image = &image;
    settings.parallel = 1;
    settings.limits.replyTimeoutMs = 4000;
    Fleet fleet(targets, settings);

    std::vector<DeviceReport> reports;
    std::thread run([&] { reports = fleet.Run(); });
    uint64_t sentBefore = 0;
    const bool sending = WaitUntil([&] {
        const std::vector<RunningDevice> running = fleet.Snapshot().running;
        sentBefore = running.empty() ? 0 : running[0].sent;
        return sentBefore > 0;
    });
    const FileChange change = c.change(rack);
    run.join();
    ASSERT_TRUE(sending);
    // Far enough from the end that the last piece is read only after the change.
    ASSERT_LT(sentBefore + (1 << 20), kImageBytes) << "the sender was close to the end already";

    EXPECT_EQ(change, ChangeOfAnOpenImage());
    const bool made = change == FileChange::Made;
    const std::vector<size_t> contacted = made ? c.contacted : std::vector<size_t>(3, 1);
    ASSERT_EQ(rack.SessionCounts(contacted), contacted);
    for (size_t i = 0; i < rack.Size(); ++i) {
        const DeviceReport& report = reports[i];
        SCOPED_TRACE(rack.Target(i));
        EXPECT_EQ(report.Outcome(), made ? c.outcomes[i] : S);
        for (const BootSession& session : rack.Device(i).Sessions()) {
            if (session.imageComplete) {
                EXPECT_EQ(session.sha256, rack.Digest());
            }
            if (made && c.imageChanged) {
                EXPECT_STREQ(FailureCause(report.result.failure),
                             "the image changed while it was sent");
                EXPECT_FALSE(session.imageComplete);
                EXPECT_TRUE(session.reset || !DeviceSeesResets());
            }
        }
        if (contacted[i] == 0) {
            EXPECT_EQ(report.problem, rack.File() + ": its size changed since it was checked");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fleet, ImageChangedUnderTheRun, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
