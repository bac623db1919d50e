// What a fleet run tells: a line per device, the tally, and the JSON object whose
// keys and their order scripts rely on.
#include "report/fleet_report.h"
#include "report/json_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A report of a device contacted once with a 1536-byte file. The failure keeps its default, so a
// caller whose expected text depends on the cause sets it afterwards.
DeviceReport Ended(Target target, UpgradeOutcome outcome, uint64_t sent, double seconds) {
    DeviceReport report;
    report.target = std::move(target);
    report.result.outcome = outcome;
    report.result.outcome = outcome;
    report.result.bytesSent = sent;
    report.result.fileBytes = 1536;
    report.seconds = seconds;
    report.attempts = 1;
    return report;
}

// The outcome is not derived from the status, so the caller has to pass a pair that fits: 0 with
// Succeeded, 3 with DeviceFailed.
DeviceReport WithVerdict(DeviceReport report, uint32_t status) {
    report.result.failure = UpgradeFailure::None;
    report.result.reply = {UPGRADE_MAGIC, status};
    return report;
}

// A succeeded device, one that refused the image, one that gave no verdict, one not started
// for the user's interrupt.
std::vector<DeviceReport> Rack() {
    // The odd fractions in this list exercise the rounding to milliseconds in the JSON test:
    // 100.0004 becomes 100.0, 1.23449 becomes 1.234 and 0.0006 becomes 0.001.
    DeviceReport silent = Ended({"127.0.0.4", 9500}, UpgradeOutcome::NoReply, 1536, 100.0004);
    silent.result.failure = UpgradeFailure::NoReply;
    silent.attempts = 3;
    // Only the target and the reason are set. The JSON test relies on the defaults for the rest:
    // outcome not_started, no bytes, no seconds and no attempts.
    DeviceReport unstarted;
    unstarted.target = {"127.0.0.5", 9500};
    unstarted.notStarted.kind = NotStartedReason::Kind::Interrupted;
    return {
        WithVerdict(Ended({"127.0.0.2", 9500}, UpgradeOutcome::Succeeded, 1536, 1.23449), 0),
        WithVerdict(Ended({"rack7-a", 9600}, UpgradeOutcome::DeviceFailed, 1536, 0.0006), 3),
        silent,
        unstarted,
    };
}

// The wording supplies the name by which a cause refers to the failure limit, as in "2 devices
// failed, the limit set by --max-failures".
const CauseWording kWording{.maxFailuresName = "--max-failures"};
// A fixed run id, so that whole JSON texts can be compared.
const std::string kRun = "3f2a9c0d5e7b41a68c0f2d4e6a8b0c1d";

TEST(FleetReport, LinesAndTally) {
    const std::vector<DeviceReport> reports = Rack();
    EXPECT_EQ(FleetHeading(reports.size(), {"fw.bin", 1536, "ab12"}, 2),
              "Upgrading 4 devices with fw.bin (1536 bytes, SHA-256 ab12), 2 at a time");
    // No more at a time than there are devices.
    EXPECT_EQ(FleetHeading(3, {"fw.bin", 1536, "ab12"}, 64),
              "Upgrading 3 devices with fw.bin (1536 bytes, SHA-256 ab12), 3 at a time");
    // A success carries no cause in parentheses, even though its reply has a status; the refusal
    // below shows its status 3.
    EXPECT_EQ(
        DeviceLine(reports[0], kWording),
        "127.0.0.2:9500  The upgrade procedure has succeeded and the device is restarting...");
    EXPECT_EQ(DeviceLine(reports[1], kWording),
              "rack7-a:9600  Upgrade failed. Device side upgrade failed (status 3)");
    // Only the first of the four succeeded; the refused, the silent and the unstarted device all
    // count towards the total alone.
    EXPECT_EQ(SucceededCount(reports), 1);
    EXPECT_EQ(FleetTally(reports), "1 of 4 devices upgraded");
    EXPECT_EQ(FleetTally({}), "0 of 0 devices upgraded");
}

// The devices that did not succeed, one line per outcome in the outcome table's order, the
// devices in target order.
TEST(FleetReport, FailureListGroupsTheDevicesByOutcome) {
    std::vector<DeviceReport> reports = Rack();
    DeviceReport refused = Ended({"127.0.0.6", 9500}, UpgradeOutcome::NotConnected, 0, 2);
    DeviceReport silent = reports[2];
    silent.target = {"127.0.0.7", 9501};
    reports.insert(reports.begin(), refused);
    reports.push_back(silent);
    EXPECT_EQ(FailureList(reports), (std::vector<std::string>{
                                        "Failed to connect device: 127.0.0.6:9500",
                                        "Upgrade failed. Device side upgrade failed: rack7-a:9600",
                                        "Receive data timeout: 127.0.0.4:9500, 127.0.0.7:9501",
                                        "Not started: 127.0.0.5:9500",
                                    }));
    // With nothing but successes the list is empty; there is no heading or placeholder line.
    EXPECT_EQ(FailureList({Rack()[0]}), std::vector<std::string>{});
}

// One cause to be worded. The name becomes part of the test's name, and the line leaves out the
// address because all the cases share one.
struct CauseCase {
    const char* name;
    DeviceReport report;
    const char* line; // after "ADDRESS:PORT  "
};

// An exchange that stopped after 1024 of 1536 bytes, the numbers quoted by the causes that tell
// how far the transfer came. The change is applied last, so a case can override what is set here,
// such as NoAnswer with Refused.
DeviceReport Exchange(UpgradeOutcome outcome, UpgradeFailure failure,
                      const std::function<void(UpgradeResult&)>& change = {}) {
    DeviceReport report = Ended({"127.0.0.9", 9500}, outcome, 1024, 1);
    report.result.failure = failure;
    // A connection failure is set only for NotConnected, so that the other outcomes do not carry a
    // contradictory cause.
    report.result.connection =
        outcome == UpgradeOutcome::NotConnected ? ConnectFailure::NoAnswer : ConnectFailure::None;
    // The default argument is an empty std::function, and calling one throws
    // std::bad_function_call.
    if (change) {
        change(report.result);
    }
    return report;
}

DeviceReport Unstarted(NotStartedReason reason) {
    DeviceReport report;
    report.target = {"127.0.0.9", 9500};
    report.notStarted = std::move(reason);
    return report;
}

// Some cases differ in a single field. ReplyShort reads as a close without a verdict while
// replyBytes keeps its default, and as a reply cut short once it is 4.
const CauseCase kCauseCases[] = {
    {"refused",
     Exchange(UpgradeOutcome::NotConnected, UpgradeFailure::NotConnected,
              [](UpgradeResult& r) { r.connection = ConnectFailure::Refused; }),
     "Failed to connect device (connection refused)"},
    {"unanswered", Exchange(UpgradeOutcome::NotConnected, UpgradeFailure::NotConnected),
     "Failed to connect device (no answer within 2 s)"},
    {"out_of_descriptors",
     Exchange(UpgradeOutcome::NotConnected, UpgradeFailure::NotConnected,
              [](UpgradeResult& r) { r.connection = ConnectFailure::NoDescriptor; }),
     "Failed to connect device (no socket: too many open files)"},
    {"closed_without_verdict", Exchange(UpgradeOutcome::Failed, UpgradeFailure::ReplyShort),
     "Upgrade failed (the device closed the connection without a verdict)"},
    {"wrong_magic",
     Exchange(UpgradeOutcome::Failed, UpgradeFailure::None,
              [](UpgradeResult& r) {
                  // All eight bytes came and no failure is set, so the wrong magic is the only
                  // thing that can give the cause. The status of 0 must not turn it into a
                  // success.
                  r.reply = {0x12345678, 0};
                  r.replyBytes = 8;
              }),
     "Upgrade failed (the reply does not start with the verdict's magic)"},
    {"half_reply",
     Exchange(UpgradeOutcome::Failed, UpgradeFailure::ReplyShort,
              [](UpgradeResult& r) { r.replyBytes = 4; }),
     "Upgrade failed (the reply was cut short after 4 bytes)"},
    {"device_side",
     Exchange(UpgradeOutcome::DeviceFailed, UpgradeFailure::None,
              [](UpgradeResult& r) {
                  r.reply = {UPGRADE_MAGIC, 3};
              }),
     "Upgrade failed. Device side upgrade failed (status 3)"},
    {"no_verdict", Exchange(UpgradeOutcome::NoReply, UpgradeFailure::NoReply),
     "Receive data timeout (no verdict within 100 s)"},
    {"transfer_stopped", Exchange(UpgradeOutcome::SendingFailed, UpgradeFailure::PieceNotSent),
     "Error sending upgrade package (the transfer stopped after 1024 of 1536 bytes)"},
    {"read_error",
     Exchange(
         UpgradeOutcome::SendingFailed, UpgradeFailure::FileShort,
         [](UpgradeResult& r) { r.readCause = "reading the file failed: Input/output error"; }),
     "Error sending upgrade package (reading the file failed: Input/output error)"},
    {"image_changed", Exchange(UpgradeOutcome::SendingFailed, UpgradeFailure::ImageChanged),
     "Error sending upgrade package (the image changed while it was sent)"},
    {"success_before_the_whole_image",
     Exchange(UpgradeOutcome::Failed, UpgradeFailure::EarlySuccess,
              [](UpgradeResult& r) {
                  // A well-formed success verdict, but given after 1024 of 1536 bytes: the cause
                  // has to name the early answer rather than report an upgrade.
                  r.reply = {UPGRADE_MAGIC, 0};
                  r.replyBytes = 8;
              }),
     "Upgrade failed (the device answered success after 1024 of 1536 bytes)"},
    {"interrupted_sending",
     Exchange(UpgradeOutcome::InterruptedSending, UpgradeFailure::PieceNotSent),
     "Interrupted: the device did not receive the whole image (after 1024 of 1536 bytes)"},
    {"canary",
     Unstarted({.kind = NotStartedReason::Kind::Canary, .canary = {"192.168.5.163", 9500}}),
     "Not started (the canary 192.168.5.163:9500 did not succeed)"},
    {"max_failures", Unstarted({.kind = NotStartedReason::Kind::MaxFailures, .failures = 2}),
     "Not started (2 devices failed, the limit set by --max-failures)"},
    {"interrupted", Unstarted({.kind = NotStartedReason::Kind::Interrupted}),
     "Not started (interrupted)"},
    {"journal_failed", Unstarted({.kind = NotStartedReason::Kind::NotRecorded}),
     "Not started (a journal line could not be written)"},
};

class DeviceCauses : public ::testing::TestWithParam<CauseCase> {};

// Checks that both outputs word a cause alike. The line must be the address, two spaces, the
// outcome's text and the JSON detail in parentheses: "Failed to connect device" and "no answer
// within 2 s" give "Failed to connect device (no answer within 2 s)".
TEST_P(DeviceCauses, FollowTheOutcomesTextInLineAndJson) {
    const CauseCase& c = GetParam();
    EXPECT_EQ(DeviceLine(c.report, kWording), std::string("127.0.0.9:9500  ") + c.line);
    const std::string text = DescribeUpgradeOutcome(c.report.Outcome()).text;
    // ordered_json keeps the keys in the order they were inserted, which the check of the last key
    // needs; plain nlohmann::json would sort them by name.
    const nlohmann::ordered_json json =
        FleetJson(kRun, {"fw.bin", 1536, ""}, 1, 1, {c.report}, kWording);
    // A reference into json, which therefore has to stay alive as a named variable. Since it is
    // const, operator[] cannot add a missing key, so the keys read here must exist.
    const nlohmann::ordered_json& device = json["devices"][0];
    EXPECT_EQ(std::string(c.line), text + " (" + device["detail"].get<std::string>() + ")");
    // detail comes last, after status where a verdict came.
    EXPECT_EQ((--device.end()).key(), "detail");
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so a new case needs a name like "half_reply", not "half reply".
INSTANTIATE_TEST_SUITE_P(FleetReport, DeviceCauses, ::testing::ValuesIn(kCauseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With a null name the cause drops the clause about the limit and keeps the count, which must also
// agree in number: "1 device", "3 devices".
TEST(FleetReport, LimitOfFailuresWithoutItsName) {
    EXPECT_EQ(
        NotStartedCause({.kind = NotStartedReason::Kind::MaxFailures, .failures = 3}, nullptr),
        "3 devices failed");
    EXPECT_EQ(
        NotStartedCause({.kind = NotStartedReason::Kind::MaxFailures, .failures = 1}, nullptr),
        "1 device failed");
}

TEST(FleetReport, AResumedRunCountsTheDevicesAlreadyUpgradedApart) {
    std::vector<DeviceReport> reports = Rack();
    // Turns the unstarted device into one upgraded earlier. Its notStarted still says Interrupted,
    // so the detail expected below shows that the outcome, not that leftover reason, chooses the
    // cause.
    reports[3].result.outcome = UpgradeOutcome::AlreadyUpgraded;
    EXPECT_EQ(FleetHeading(reports.size(), {"fw.bin", 1536, "ab12"}, 2, 1),
              "Upgrading 4 devices with fw.bin (1536 bytes, SHA-256 ab12), 2 at a time; 1 already "
              "upgraded, not contacted");
    // Nothing failed, so the line names no cause; JSON still says why, as for every device
    // that was not upgraded in this run.
    EXPECT_EQ(DeviceLine(reports[3], kWording), "127.0.0.5:9500  Already upgraded with this image");
    EXPECT_EQ(
        FleetJson(kRun, {"fw.bin", 1536, "ab12"}, 2, 1, reports, kWording)["devices"][3]["detail"],
        "its latest journal line says so");
    EXPECT_EQ(SucceededCount(reports), 1);
    EXPECT_EQ(AlreadyUpgradedCount(reports), 1);
    // The device upgraded earlier is told in parentheses and not added to the first number: 1 of
    // 4, not 2 of 4.
    EXPECT_EQ(FleetTally(reports, true), "1 of 4 devices upgraded (1 already upgraded)");
    DeviceReport refused = Ended({"127.0.0.6", 9500}, UpgradeOutcome::NotConnected, 0, 2);
    refused.result.connection = ConnectFailure::Refused;
    // Ended set attempts to 1, which is the attempt named in the line; the 2 further ones make the
    // total of 3.
    EXPECT_EQ(RetryLine(refused, 2, kWording),
              "127.0.0.6:9500  Failed to connect device "
              "(connection refused); attempt 1 of 3, trying again");
    // Neither a failure nor an upgrade of this run.
    EXPECT_EQ(FailureList(reports).size(), FailureList(Rack()).size() - 1);
}

// Compares the complete text, so a moved key, a missing null or another number format fails the
// test. A missing digest or signer is written as null, while a device without a verdict has no
// status key at all.
TEST(FleetReport, JsonKeysInTheirOrderAndTheStatusOnlyWhereAVerdictCame) {
    // Digest and signing key have the same length but different letters, so exchanging the two
    // would show.
    const std::string sha256(64, 'a');
    EXPECT_EQ(
        JsonText(FleetJson(kRun, {"C:\\fw\\a.bin", 1536, sha256, std::string(64, 'b')}, 2, 101.2345,
                           Rack(), kWording)),
        R"({"run":"3f2a9c0d5e7b41a68c0f2d4e6a8b0c1d","file":"C:\\fw\\a.bin","file_bytes":1536,"sha256":")" +
            sha256 + R"(","signed_by":")" + std::string(64, 'b') +
            R"(","parallel":2,"seconds":101.235,"succeeded":1,"already_upgraded":0,"devices":[)"
            R"({"address":"127.0.0.2","port":9500,"outcome":"succeeded","status_text":)"
            R"("The upgrade procedure has succeeded and the device is restarting...",)"
            R"("bytes_sent":1536,"seconds":1.234,"attempts":1,"status":0},)"
            R"({"address":"rack7-a","port":9600,"outcome":"device_failed","status_text":)"
            R"("Upgrade failed. Device side upgrade failed","bytes_sent":1536,"seconds":0.001,)"
            R"("attempts":1,"status":3,"detail":"status 3"},)"
            R"({"address":"127.0.0.4","port":9500,"outcome":"no_reply","status_text":)"
            R"("Receive data timeout","bytes_sent":1536,"seconds":100.0,"attempts":3,)"
            R"("detail":"no verdict within 100 s"},)"
            R"({"address":"127.0.0.5","port":9500,"outcome":"not_started","status_text":)"
            R"("Not started","bytes_sent":0,"seconds":0.0,"attempts":0,"detail":"interrupted"}]})");
    // A run that ended before the image was read: no digest, and no device.
    EXPECT_EQ(
        JsonText(FleetJson(kRun, {"fw.bin", 0, "", ""}, 4, 0, {}, kWording)),
        R"({"run":"3f2a9c0d5e7b41a68c0f2d4e6a8b0c1d","file":"fw.bin","file_bytes":0,"sha256":null,"signed_by":null,"parallel":4,)"
        R"("seconds":0.0,"succeeded":0,"already_upgraded":0,"devices":[]})");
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
