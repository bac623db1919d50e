// What a fleet run tells: a line per device, the tally, and the JSON object whose
// keys and their order scripts rely on.
#include "report/fleet_report.h"
#include "report/json_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

DeviceReport Ended(Target target, UpgradeOutcome outcome, uint64_t sent, double seconds) {
    DeviceReport report;
    report.target = std::move(target);
    report.outcome = outcome;
    report.result.outcome = outcome;
    report.result.bytesSent = sent;
    report.result.fileBytes = 1536;
    report.seconds = seconds;
    return report;
}

DeviceReport WithVerdict(DeviceReport report, uint32_t status) {
    report.result.failure = UpgradeFailure::None;
    report.result.reply = {UPGRADE_MAGIC, status};
    return report;
}

// A succeeded device, one that refused the image, one that gave no verdict, one not started.
std::vector<DeviceReport> Rack() {
    DeviceReport silent = Ended({"127.0.0.4", 9500}, UpgradeOutcome::NoReply, 1536, 100.0004);
    silent.result.failure = UpgradeFailure::NoReply;
    DeviceReport unstarted;
    unstarted.target = {"127.0.0.5", 9500};
    return {
        WithVerdict(Ended({"127.0.0.2", 9500}, UpgradeOutcome::Succeeded, 1536, 1.23449), 0),
        WithVerdict(Ended({"rack7-a", 9600}, UpgradeOutcome::DeviceFailed, 1536, 0.0006), 3),
        silent,
        unstarted,
    };
}

TEST(FleetReport, LinesAndTally) {
    const std::vector<DeviceReport> reports = Rack();
    EXPECT_EQ(FleetHeading(reports.size(), {"fw.bin", 1536, "ab12"}, 2),
              "Upgrading 4 devices with fw.bin (1536 bytes, SHA-256 ab12), 2 at a time");
    EXPECT_EQ(
        DeviceLine(reports[0]),
        "127.0.0.2:9500  The upgrade procedure has succeeded and the device is restarting...");
    EXPECT_EQ(DeviceLine(reports[1]), "rack7-a:9600  Upgrade failed. Device side upgrade failed");
    EXPECT_EQ(DeviceLine(reports[3]), "127.0.0.5:9500  Not started");
    EXPECT_EQ(SucceededCount(reports), 1);
    EXPECT_EQ(FleetTally(reports), "1 of 4 devices upgraded");
    EXPECT_EQ(FleetTally({}), "0 of 0 devices upgraded");
}

TEST(FleetReport, JsonKeysInTheirOrderAndTheStatusOnlyWhereAVerdictCame) {
    const std::string sha256(64, 'a');
    EXPECT_EQ(
        JsonText(
            FleetJson({"C:\\fw\\a.bin", 1536, sha256, std::string(64, 'b')}, 2, 101.2345, Rack())),
        R"({"file":"C:\\fw\\a.bin","file_bytes":1536,"sha256":")" + sha256 + R"(","signed_by":")" +
            std::string(64, 'b') +
            R"(","parallel":2,"seconds":101.235,"succeeded":1,"devices":[)"
            R"({"address":"127.0.0.2","port":9500,"outcome":"succeeded","status_text":)"
            R"("The upgrade procedure has succeeded and the device is restarting...",)"
            R"("bytes_sent":1536,"seconds":1.234,"status":0},)"
            R"({"address":"rack7-a","port":9600,"outcome":"device_failed","status_text":)"
            R"("Upgrade failed. Device side upgrade failed","bytes_sent":1536,"seconds":0.001,)"
            R"("status":3},)"
            R"({"address":"127.0.0.4","port":9500,"outcome":"no_reply","status_text":)"
            R"("Receive data timeout","bytes_sent":1536,"seconds":100.0},)"
            R"({"address":"127.0.0.5","port":9500,"outcome":"not_started","status_text":)"
            R"("Not started","bytes_sent":0,"seconds":0.0}]})");
    // A run that ended before the image was read: no digest, and no device.
    EXPECT_EQ(JsonText(FleetJson({"fw.bin", 0, "", ""}, 4, 0, {})),
              R"({"file":"fw.bin","file_bytes":0,"sha256":null,"signed_by":null,"parallel":4,)"
              R"("seconds":0.0,)"
              R"("succeeded":0,"devices":[]})");
}

TEST(FleetReport, JsonSecondsAreRoundedToMilliseconds) {
    const struct {
        double seconds;
        double json;
    } cases[] = {{0, 0}, {0.0004, 0}, {0.0006, 0.001}, {1.23449, 1.234}, {59.9996, 60}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(JsonSeconds(c.seconds), c.json) << c.seconds;
    }
}

} // namespace
