// The journal's lines as scripts and a resumed run read them: every member in its order, the
// time in UTC to the millisecond, and which line of a device counts.
#include "report/journal_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

// The cases include the last millisecond of a leap day, and the epoch, where the time fields must
// be padded with zeros to their full width.
TEST(JournalLine, TimesAreUtcToTheMillisecond) {
    const struct {
        sys_time<milliseconds> time;
        const char* text;
    } cases[] = {
        {sys_days{2026y / 12 / 19} + 4h + 40min + 15s + 123ms, "2026-12-19T04:40:15.123Z"},
        {sys_days{2028y / 2 / 29} + 23h + 59min + 59s + 999ms, "2028-02-29T23:59:59.999Z"},
        {sys_days{1970y / 1 / 1}, "1970-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UtcTimeText(c.time), c.text);
    }
    // Below the millisecond it is cut, not rounded up into the next second.
    EXPECT_EQ(UtcTimeText(sys_days{2026y / 1 / 1} + 999999us), "2026-01-01T00:00:00.999Z");
}

// The path given here is what the lines carry as "file"; the image's own name, "fw.bin" in these
// tests, does not appear in them.
const JournalRun kRun{.run = "3f2a9c0d5e7b41a68c0f2d4e6a8b0c1d",
                      .version = "1.0.0.1",
                      .host = "bench-pc",
                      .user = "tech",
                      .file = "/srv/fw/fw.bin"};
// The start shared by the expected lines, up to the address. Its time has to match the time built
// in the test below, and its address the one passed to the line functions.
constexpr const char* kWho = R"({"time":"2026-12-19T04:40:15.123Z",)"
                             R"("run":"3f2a9c0d5e7b41a68c0f2d4e6a8b0c1d","version":"1.0.0.1",)"
                             R"("host":"bench-pc","user":"tech","address":"10.0.0.7",)";

TEST(JournalLine, MembersInTheirOrderTheStatusOnlyWhereAVerdictCameAndTheDetailUnlessSucceeded) {
    const std::string sha256(64, 'c');
    DeviceReport report;
    report.target = {"rack7-a", 9600};
    report.result.outcome = UpgradeOutcome::DeviceFailed;
    report.result.failure = UpgradeFailure::None;
    report.result.reply = {UPGRADE_MAGIC, 3};
    report.result.bytesSent = 1536;
    report.seconds = 1.23449;
    report.attempts = 2;
    const auto time = sys_days{2026y / 12 / 19} + 4h + 40min + 15s + 123ms;
    const std::string key(64, 'f');
    const FleetImage image{"fw.bin", 1536, sha256, key};
    // A started line has no status, bytes, seconds or detail, as nothing has happened yet; its
    // attempt is the last argument.
    EXPECT_EQ(StartedJournalLine(time, kRun, "10.0.0.7", 9600, image, 2),
              std::string(kWho) +
                  R"("port":9600,"file":"/srv/fw/fw.bin","file_bytes":1536,"sha256":")" + sha256 +
                  R"(","signed_by":")" + key + R"(","outcome":"started","attempt":2})");
    EXPECT_EQ(JournalLine(time, kRun, "10.0.0.7", image, report, "status 3"),
              std::string(kWho) +
                  R"("port":9600,"file":"/srv/fw/fw.bin","file_bytes":1536,"sha256":")" + sha256 +
                  R"(","signed_by":")" + key +
                  R"(","outcome":"device_failed","status":3,)"
                  R"("bytes_sent":1536,"seconds":1.234,"attempt":2,"detail":"status 3"})");

    // Clears the reply with its status 3, which would otherwise remain from the refusal. Target
    // and seconds lie outside the result and stay, so 1.234 is expected again.
    report.result = {};
    report.result.outcome = UpgradeOutcome::NotConnected;
    report.attempts = 1;
    // This image has neither digest nor signing key: both members are still written, as null, so
    // that the order of the members stays the same.
    EXPECT_EQ(
        JournalLine(time, kRun, "10.0.0.7", {"fw.bin", 1536, ""}, report, "connection refused"),
        std::string(kWho) +
            R"("port":9600,"file":"/srv/fw/fw.bin","file_bytes":1536,"sha256":null,)"
            R"("signed_by":null,"outcome":"not_connected","bytes_sent":0,"seconds":1.234,)"
            R"("attempt":1,"detail":"connection refused"})");

    // The status is written although it is 0, because a verdict came; the empty detail is left out
    // altogether.
    report.result.outcome = UpgradeOutcome::Succeeded;
    report.result.reply = {UPGRADE_MAGIC, 0};
    report.result.failure = UpgradeFailure::None;
    report.result.bytesSent = 1536;
    EXPECT_EQ(JournalLine(time, kRun, "10.0.0.7", image, report, ""),
              std::string(kWho) +
                  R"("port":9600,"file":"/srv/fw/fw.bin","file_bytes":1536,"sha256":")" + sha256 +
                  R"(","signed_by":")" + key +
                  R"(","outcome":"succeeded","status":0,)"
                  R"("bytes_sent":1536,"seconds":1.234,"attempt":1})");
}

// Writes a line with the same functions that are tested above, so the history is read from the
// real format. The line break is included, so that results can simply be joined into a journal.
std::string Line(const std::string& address, int port, const std::string& sha256,
                 const std::string& outcome) {
    DeviceReport report;
    report.target = {address, static_cast<uint16_t>(port)};
    // Finds the outcome by its name in the table. A name that is not there leaves the default
    // outcome without any error, so a misspelt one would quietly test something else.
    for (const UpgradeOutcomeDescription& row : UpgradeOutcomeTable()) {
        if (row.name == outcome) {
            report.result.outcome = row.outcome;
        }
    }
    const FleetImage image{"fw.bin", 100, sha256};
    // A start is written by a function of its own, which takes the port and the attempt directly
    // instead of a report.
    if (outcome == kStartedOutcome) {
        return StartedJournalLine(system_clock::now(), kRun, address, static_cast<uint16_t>(port),
                                  image, 1) +
               "\n";
    }
    return JournalLine(system_clock::now(), kRun, address, image, report, "") + "\n";
}

// The history of text, read a line at a time as the journal file gives them.
JournalHistory HistoryOf(const std::string& text) {
    JournalHistory history;
    std::istringstream lines(text);
    // getline also returns a last piece that has no line break, so a line torn at the end of the
    // text reaches the history too.
    for (std::string line; std::getline(lines, line);) {
        history.Read(line);
    }
    return history;
}

TEST(JournalHistory, TheLatestLineOfEachDeviceCounts) {
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    const std::string text = Line("10.0.0.1", 9500, a, "succeeded") +     // 1
                             Line("10.0.0.2", 9500, a, "succeeded") +     // 2
                             Line("10.0.0.2", 9500, a, "not_connected") + // 3: since failed
                             Line("10.0.0.3", 9500, b, "succeeded") +     // 4: another image
                             "{\"time\":\"2026-12-19T04:4\n" +            // 5: torn by a crash
                             Line("10.0.0.4", 9600, a, "succeeded") +     // 6
                             Line("10.0.0.5", 9500, a, "not_connected") + // 7
                             Line("10.0.0.5", 9500, a, "succeeded") +     // 8: upgraded since
                             "[1,2]\n" +                                  // 9: no journal line
                             Line("10.0.0.6", 9500, a, "succeeded").substr(0, 40); // 10: torn
    const JournalHistory history = HistoryOf(text);
    EXPECT_EQ(history.Torn(), (std::vector<int>{5, 9, 10}));
    const struct {
        const char* address;
        uint16_t port;
        const std::string& sha256;
        bool upgraded;
    } cases[] = {
        {"10.0.0.1", 9500, a, true},  {"10.0.0.1", 9500, b, false}, {"10.0.0.1", 9501, a, false},
        {"10.0.0.2", 9500, a, false}, {"10.0.0.3", 9500, a, false}, {"10.0.0.3", 9500, b, true},
        {"10.0.0.4", 9600, a, true},  {"10.0.0.4", 9500, a, false}, {"10.0.0.5", 9500, a, true},
        {"10.0.0.6", 9500, a, false}, {"10.0.0.9", 9500, a, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(history.Upgraded(c.address, c.port, c.sha256), c.upgraded)
            << c.address << ":" << c.port << " " << c.sha256.front();
    }
}

TEST(JournalHistory, SaysWhyADeviceIsContactedAgain) {
    const std::string a(64, 'a');
    const std::string b(64, 'b');
    const std::string text = Line("10.0.0.1", 9500, a, "succeeded") +
                             Line("10.0.0.1", 9500, a, "started") + // in flight at a kill
                             Line("10.0.0.2", 9500, a, "started") +
                             Line("10.0.0.2", 9500, a, "device_failed") +
                             Line("10.0.0.3", 9500, b, "succeeded") +
                             // An earlier line that names no run
                             R"({"address":"10.0.0.4","port":9500,"sha256":null,)"
                             R"("outcome":"started"})"
                             "\n";
    const JournalHistory history = HistoryOf(text);
    // The line without a run and with a null digest is still a complete journal line and must not
    // be reported as torn.
    EXPECT_TRUE(history.Torn().empty());
    const struct {
        const char* address;
        const char* reason;
    } cases[] = {
        {"10.0.0.1", "it was in flight when run 3f2a9c0d5e7b41a68c0f2d4e6a8b0c1d ended"},
        {"10.0.0.2", "its latest journal line: device_failed"},
        {"10.0.0.3", "its latest journal line: succeeded with another image"},
        {"10.0.0.4", "it was in flight when its run ended"},
        {"10.0.0.5", ""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(history.Upgraded(c.address, 9500, a)) << c.address;
        EXPECT_EQ(ContactAgainReason(history.Latest(c.address, 9500)), c.reason) << c.address;
    }
}

// Comparing digests alone would find two missing ones equal, but that does not show that the image
// is the same. The line is well formed all the same, so it is not torn.
TEST(JournalHistory, ALineWithoutADigestNeverCountsAsThisImage) {
    const JournalHistory history = HistoryOf(Line("10.0.0.1", 9500, "", "succeeded"));
    EXPECT_TRUE(history.Torn().empty());
    EXPECT_FALSE(history.Upgraded("10.0.0.1", 9500, ""));
}

} // namespace
