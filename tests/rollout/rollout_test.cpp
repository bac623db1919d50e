// One rollout, in-process against simulated devices on 127.0.0.x: every check before the
// first connection refuses with its kind and contacts no device, a window's Start and Poll see
// each device end once, and a single device's image is digested as it is sent.
#include "rollout/rollout.h"

#include "tests/support/device_rack.h"
#include "tests/support/signing_fixtures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

RolloutRequest RequestFor(const DeviceRack& rack) {
    RolloutRequest request;
    for (size_t i = 0; i < rack.Size(); ++i) {
        request.targets.push_back({DeviceRack::Address(i), rack.Device(i).Port()});
    }
    request.image = rack.File();
    // The default key folder, which holds no key here: no signature is asked for.
    request.limits.replyTimeoutMs = 1000;
    return request;
}

DeviceRecord Reply(const char* address, int port) {
    DeviceRecord record{};
    std::strncpy(record.address, address, sizeof record.address - 1);
    record.port = port;
    return record;
}

struct RefusalCase {
    const char* name;
    // files: the rack's folder; kept: one only its owner may write to, as a key folder must be.
    void (*change)(RolloutRequest&, const TempFolder& files, const TempFolder& kept);
    RolloutRefusal refusal;
    const char* message; // a part of the message
};

const RefusalCase kRefusals[] = {
    {"missing_file",
     [](RolloutRequest& r, const TempFolder& f, const TempFolder&) {
         r.image = f.PathOf("none.bin");
     },
     RolloutRefusal::Image, "none.bin"},
    {"empty_file",
     [](RolloutRequest& r, const TempFolder& f, const TempFolder&) {
         f.WriteFile("empty.bin", 0);
         r.image = f.PathOf("empty.bin");
     },
     RolloutRefusal::Image, "empty.bin"},
    {"wrong_digest",
     [](RolloutRequest& r, const TempFolder&, const TempFolder&) {
         r.sha256 = std::string(64, 'a');
     },
     RolloutRefusal::Image, "aaaa"},
    {"unsigned_under_a_trusted_key",
     [](RolloutRequest& r, const TempFolder&, const TempFolder& kept) {
         std::filesystem::copy_file(FromUtf8(SigningFixture("p256.pem")),
                                    FromUtf8(kept.PathOf("vendor.pem")));
         r.trustedKeys = Utf8(kept.Path());
     },
     RolloutRefusal::Untrusted, "no signature"},
    {"signature_without_a_key",
     [](RolloutRequest& r, const TempFolder& f, const TempFolder&) {
         r.signature = f.PathOf("fw.bin.sig");
     },
     RolloutRefusal::BadRequest, "--signature: there is no trusted key"},
    {"journal_in_no_folder",
     [](RolloutRequest& r, const TempFolder& f, const TempFolder&) {
         r.journal = f.PathOf("none/rollout.jsonl");
     },
     RolloutRefusal::Journal, "rollout.jsonl"},
    {"search_through_no_local_address",
     [](RolloutRequest& r, const TempFolder&, const TempFolder&) {
         r.search = RolloutSearch{"192.0.2.77"};
     },
     RolloutRefusal::SearchAddress, "192.0.2.77 is not an address of this PC"},
    {"no_device",
     [](RolloutRequest& r, const TempFolder&, const TempFolder&) { r.targets.clear(); },
     RolloutRefusal::NoDevice, "no device to upgrade"},
};

class RolloutRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RolloutRefusalTest, ContactsNoDevice) {
    const RefusalCase& c = GetParam();
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    RolloutRequest request = RequestFor(rack);
    const TempFolder kept(TempPlace::KeptFromOthers);
    c.change(request, rack.Folder(), kept);
    RolloutStop stop;
    EXPECT_EQ(Rollout::Prepare(request, {}, &stop), nullptr);
    EXPECT_EQ(stop.refusal, c.refusal);
    EXPECT_NE(stop.message.find(c.message), std::string::npos) << stop.message;
    const std::vector<size_t> none{0};
    EXPECT_EQ(rack.SessionCounts(none), none);
}

INSTANTIATE_TEST_SUITE_P(Rollout, RolloutRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A window's timer: Start, then Poll until the run is finished; each device's report comes
// once, and the reports end in target order.
TEST(Rollout, StartAndPollSeeEachDeviceEndOnce) {
    DeviceRack rack({Answer(0), Answer(5), Answer(0)});
    ASSERT_TRUE(rack.Started());
    RolloutRequest request = RequestFor(rack);
    request.parallel = 2;
    RolloutStop stop;
    const auto rollout = Rollout::Prepare(request, {}, &stop);
    ASSERT_NE(rollout, nullptr) << stop.message;
    rollout->Start();
    std::vector<std::string> ended;
    ASSERT_TRUE(WaitUntil([&] {
        const bool finished = rollout->Finished();
        for (const DeviceReport& report : rollout->Poll().endedSincePoll) {
            ended.push_back(TargetText(report.target));
        }
        return finished;
    }));
    for (const DeviceReport& report : rollout->Poll().endedSincePoll) {
        ended.push_back(TargetText(report.target));
    }
    std::sort(ended.begin(), ended.end());
    std::vector<std::string> targets = rack.Targets();
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(ended, targets);
    const std::vector<DeviceReport>& reports = rollout->Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].Outcome(), UpgradeOutcome::Succeeded);
    EXPECT_EQ(reports[1].Outcome(), UpgradeOutcome::DeviceFailed);
    EXPECT_EQ(reports[2].Outcome(), UpgradeOutcome::Succeeded);
    EXPECT_TRUE(AnyDeviceFailed(reports));
    EXPECT_GT(rollout->Seconds(), 0);
}

// One device named alone waits for no digest pass: the digest is the one its exchange read,
// and the image's line is told once it is known.
TEST(Rollout, OneDeviceIsDigestedAsItIsSent) {
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    RolloutRequest request = RequestFor(rack);
    request.oneDevice = true;
    std::vector<std::string> images;
    const RolloutNotes notes = [&](const RolloutNote& note) {
        if (note.kind == RolloutNote::Kind::Image && note.text.rfind("SHA-256 ", 0) == 0) {
            images.push_back(note.text);
        }
    };
    RolloutStop stop;
    const auto rollout = Rollout::Prepare(request, notes, &stop);
    ASSERT_NE(rollout, nullptr) << stop.message;
    EXPECT_EQ(rollout->Image().sha256, "");
    EXPECT_TRUE(images.empty());
    const std::vector<DeviceReport> reports = rollout->Run();
    EXPECT_EQ(reports.front().Outcome(), UpgradeOutcome::Succeeded);
    EXPECT_EQ(rollout->Image().sha256, rack.Digest());
    EXPECT_EQ(images, std::vector<std::string>{"SHA-256 " + rack.Digest() + "  " + rack.File()});
}

// The replies a window's search listed go through the same network filter as a search's own:
// a device outside the local address's network, or on no TCP port, is left out and named.
TEST(Rollout, RepliesGivenAreTakenOnlyFromTheLocalNetwork) {
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    RolloutRequest request = RequestFor(rack);
    request.targets.clear();
    request.dryRun = true;
    request.search =
        RolloutSearch{.localAddress = "127.0.0.1",
                      .replies = std::vector<DeviceRecord>{
                          Reply("192.0.2.10", 9500), Reply("127.0.0.2", rack.Device(0).Port()),
                          Reply("127.0.0.3", 70000)}};
    std::vector<std::string> warnings;
    const RolloutNotes notes = [&](const RolloutNote& note) {
        if (note.kind == RolloutNote::Kind::Warning) {
            warnings.push_back(note.text);
        }
    };
    RolloutStop stop;
    const auto rollout = Rollout::Prepare(request, notes, &stop);
    ASSERT_NE(rollout, nullptr) << stop.message;
    ASSERT_EQ(rollout->Devices().size(), 1u);
    EXPECT_EQ(TargetText(rollout->Devices()[0]), rack.Target(0));
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "skipping the device that reported 192.0.2.10:9500, outside the "
                            "network of 127.0.0.1",
                            "skipping the device that reported 127.0.0.3:70000: not a TCP port"}));
    EXPECT_EQ(rollout->DryRun().front().Outcome(), UpgradeOutcome::WouldBeUpgraded);
}

} // namespace
