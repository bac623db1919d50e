// quarix-cli upgrade --journal, --resume and --retries end to end: the program against
// simulated devices on 127.0.0.x linked into the test, judged by the journal it leaves, its
// lines and exit status, and by what the devices received.
#include "fleet/journal_file.h"
#include "net/socket_api.h"
#include "tests/cli/cli_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/device_rack.h"
#include "tests/support/environment.h"
#include "tests/support/unused_port.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Every line of the journal at path, each of which must be a whole JSON object.
std::vector<nlohmann::ordered_json> JournalAt(const std::string& path) {
    std::vector<nlohmann::ordered_json> entries;
    for (const std::string& line : Lines(Contents(path))) {
        entries.push_back(nlohmann::ordered_json::parse(line, nullptr, false));
        EXPECT_TRUE(entries.back().is_object()) << line;
    }
    return entries;
}

std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The names of entry's members, in their order.
std::vector<std::string> KeysOf(const nlohmann::ordered_json& entry) {
    std::vector<std::string> keys;
    for (const auto& item : entry.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

// Makes folder the working folder while it lives, so that a file can be named relative to it.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder)
        : m_was(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_was); }

private:
    std::filesystem::path m_was;
};

TEST(JournalCli, AFleetRunWritesALineAsEachExchangeStartsAndAsItEnds) {
    DeviceRack rack({Answer(0), Answer(3), Verdict(BootVerdict::NoReply)});
    ASSERT_TRUE(rack.Started());
    const std::string journal = rack.Folder().PathOf("rollout.jsonl");
    ChildResult run;
    {
        // The image named relative to the working folder: the journal names it whole.
        const WorkingFolder working(rack.Folder().Path());
        run = RunChild(kCli, Upgrade({"--parallel", "1", "--journal", journal, "--json"},
                                     rack.Targets(), "fw.bin"));
    }
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 7);
    const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(report.is_object());
    const std::string runId = report["run"].is_string() ? report["run"].get<std::string>() : "";
    EXPECT_TRUE(std::regex_match(runId, std::regex("[0-9a-f]{32}"))) << runId;
    const std::vector<std::string> version = Lines(RunChild(kCli, {"--version"}).out);
    ASSERT_EQ(version.size(), 1u);

    const std::vector<nlohmann::ordered_json> entries = JournalAt(journal);
    ASSERT_EQ(entries.size(), 6u);
    const char* outcomes[] = {"succeeded", "device_failed", "no_reply"};
    const char* details[] = {nullptr, "status 3", "no verdict within 1 s"};
    const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    const std::vector<std::string> common = {"time",       "run",     "version",   "host",
                                             "user",       "address", "port",      "file",
                                             "file_bytes", "sha256",  "signed_by", "outcome"};
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::ordered_json& entry = entries[i];
        const size_t device = i / 2;
        const bool started = i % 2 == 0;
        std::vector<std::string> expected = common;
        if (started) {
            expected.push_back("attempt");
        } else {
            if (device != 2) {
                expected.push_back("status"); // only where a verdict came
            }
            expected.insert(expected.end(), {"bytes_sent", "seconds", "attempt"});
            if (details[device] != nullptr) {
                expected.push_back("detail");
            }
        }
        EXPECT_EQ(KeysOf(entry), expected);
        EXPECT_TRUE(std::regex_match(entry["time"].get<std::string>(), utc)) << entry["time"];
        EXPECT_EQ(entry["run"], runId);
        EXPECT_EQ("quarix-cli " + entry["version"].get<std::string>(), version[0]);
        EXPECT_EQ(entry["host"], HostName());
        EXPECT_EQ(entry["user"], ThisUserName());
        EXPECT_EQ(entry["address"], DeviceRack::Address(device));
        EXPECT_EQ(entry["port"], rack.Device(device).Port());
        EXPECT_EQ(entry["file"], rack.File());
        EXPECT_EQ(entry["file_bytes"], 5000);
        EXPECT_EQ(entry["sha256"], rack.Digest());
        EXPECT_TRUE(entry["signed_by"].is_null());
        EXPECT_EQ(entry["outcome"], started ? "started" : outcomes[device]);
        EXPECT_EQ(entry["attempt"], 1);
        if (!started) {
            EXPECT_EQ(entry["bytes_sent"], 5000);
            EXPECT_TRUE(entry["seconds"].is_number());
            // The cause is the report's.
            if (details[device] != nullptr) {
                EXPECT_EQ(entry["detail"], details[device]);
                EXPECT_EQ(entry["detail"], report["devices"][device]["detail"]);
            }
        }
    }
    EXPECT_EQ(entries[1]["status"], 0);
    EXPECT_EQ(entries[3]["status"], 3);
    // The lines are in the order the exchanges started and ended.
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LE(entries[i - 1]["time"], entries[i]["time"]);
    }
}

// A run killed while devices are in their exchange leaves their started lines: a dry run says
// they were in flight, and a resumed run contacts them again.
TEST(JournalCli, DevicesInFlightWhenARunIsKilledAreContactedAgain) {
    BootBehaviour slow = Answer(0);
    slow.replyDelayMs = 800; // within the 1 s the runs wait for a verdict
    DeviceRack rack({slow, slow, slow});
    ASSERT_TRUE(rack.Started());
    const std::string journal = rack.Folder().PathOf("rollout.jsonl");
    ChildOptions killed;
    killed.whileRunning = [&](pid_t pid) {
        // Both running devices are on record, and connected.
        EXPECT_TRUE(WaitUntil(
            [&] { return Lines(Contents(journal)).size() == 2 && rack.Gauge().Current() == 2; }));
        KillAtOnce(pid);
    };
    const ChildResult first = RunChild(
        kCli, Upgrade({"--parallel", "2", "--journal", journal}, rack.Targets(), rack.File()),
        killed);
    SCOPED_TRACE(first);
    // Ended from outside (SIGKILL; TerminateProcess on Windows), in time.
    ASSERT_NE(first.end.kind, ChildEnd::Kind::Killed);
    ASSERT_NE(first.exitStatus, 0);
    const std::vector<nlohmann::ordered_json> entries = JournalAt(journal);
    ASSERT_EQ(entries.size(), 2u);
    const std::string runId = entries[0]["run"];
    for (const nlohmann::ordered_json& entry : entries) {
        EXPECT_EQ(entry["outcome"], "started");
        EXPECT_EQ(entry["run"], runId);
    }

    const ChildResult dry = RunChild(kCli, Upgrade({"--journal", journal, "--resume", "--dry-run"},
                                                   rack.Targets(), rack.File()));
    SCOPED_TRACE(dry);
    EXPECT_EQ(dry.exitStatus, 0);
    const std::string inFlight =
        "  Would be upgraded (it was in flight when run " + runId + " ended)";
    EXPECT_EQ(dry.out, "Would upgrade 3 devices with " + rack.File() + " (5000 bytes, SHA-256 " +
                           rack.Digest() + ")\n" + rack.Target(0) + inFlight + "\n" +
                           rack.Target(1) + inFlight + "\n" + rack.Target(2) +
                           "  Would be upgraded\n");

    const ChildResult resumed =
        RunChild(kCli, Upgrade({"--journal", journal, "--resume"}, rack.Targets(), rack.File()));
    SCOPED_TRACE(resumed);
    EXPECT_EQ(resumed.exitStatus, 0);
    EXPECT_EQ(LastLine(resumed.out), "3 of 3 devices upgraded (0 already upgraded)");
    const std::vector<size_t> contacted{2, 2, 1};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

TEST(JournalCli, ASingleUpgradeAppendsItsLine) {
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    const std::string journal = rack.Folder().PathOf("rollout.jsonl");
    for (int run = 1; run <= 2; ++run) {
        const ChildResult single =
            RunChild(kCli, Upgrade({"--journal", journal}, {rack.Target(0)}, rack.File()));
        SCOPED_TRACE(single);
        EXPECT_EQ(single.exitStatus, 0);
        EXPECT_EQ(LastLine(single.out), rack.Target(0) + "  " + kSucceeded);
        const std::vector<nlohmann::ordered_json> entries = JournalAt(journal);
        ASSERT_EQ(entries.size(), static_cast<size_t>(2 * run));
        EXPECT_EQ(entries[entries.size() - 2]["outcome"], "started");
        // The digest was taken before the connection, for the line the exchange starts with.
        EXPECT_EQ(entries.back()["sha256"], rack.Digest());
        EXPECT_EQ(entries.back()["outcome"], "succeeded");
        EXPECT_EQ(entries.back()["address"], DeviceRack::Address(0));
        EXPECT_EQ(entries.back()["attempt"], 1);
    }
}

TEST(JournalCli, ResumeContactsOnlyTheDevicesThatLackThisImage) {
    DeviceRack rack({Answer(0), Answer(0), Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    const std::string journal = rack.Folder().PathOf("rollout.jsonl");
    const std::string other(64, 'e');
    // 0 has this image; 1 another; 2 had it, then failed to take it again; 3 has no line.
    std::ofstream(FromUtf8(journal), std::ios::binary)
        << EarlierLine(rack.Target(0), rack.Digest(), "succeeded")
        << EarlierLine(rack.Target(1), other, "succeeded")
        << EarlierLine(rack.Target(2), rack.Digest(), "succeeded")
        << EarlierLine(rack.Target(2), rack.Digest(), "not_connected");

    const ChildResult first = RunChild(
        kCli, Upgrade({"--journal", journal, "--resume", "--json"}, rack.Targets(), rack.File()));
    SCOPED_TRACE(first);
    EXPECT_EQ(first.exitStatus, 0);
    const nlohmann::json report = nlohmann::json::parse(first.out);
    EXPECT_EQ(report["succeeded"], 3);
    EXPECT_EQ(report["already_upgraded"], 1);
    EXPECT_EQ(report["devices"][0]["outcome"], "already_upgraded");
    EXPECT_EQ(report["devices"][0]["status_text"], "Already upgraded with this image");
    EXPECT_EQ(report["devices"][0]["attempts"], 0);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(report["devices"][i]["outcome"], "succeeded");
        EXPECT_EQ(report["devices"][i]["attempts"], 1);
    }
    const std::vector<size_t> contacted{0, 1, 1, 1};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
    // No line for the device not contacted, two for each other.
    EXPECT_EQ(JournalAt(journal).size(), 4u + 6u);

    // Resumed again, every device has the image: none is contacted, also for one target.
    const ChildResult again =
        RunChild(kCli, Upgrade({"--journal", journal, "--resume"}, rack.Targets(), rack.File()));
    SCOPED_TRACE(again);
    EXPECT_EQ(again.exitStatus, 0);
    const std::vector<std::string> lines = Lines(again.out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.front(), "Upgrading 4 devices with " + rack.File() + " (5000 bytes, SHA-256 " +
                                 rack.Digest() +
                                 "), 4 at a time; 4 already upgraded, not contacted");
    EXPECT_EQ(lines[1], rack.Target(0) + "  Already upgraded with this image");
    EXPECT_EQ(lines.back(), "0 of 4 devices upgraded (4 already upgraded)");
    const ChildResult one =
        RunChild(kCli, Upgrade({"--journal", journal, "--resume"}, {rack.Target(3)}, rack.File()));
    SCOPED_TRACE(one);
    EXPECT_EQ(one.exitStatus, 0);
    // One target alone is shown as a single upgrade: its line, and no fleet heading or tally.
    EXPECT_EQ(one.out, rack.Target(3) + "  Already upgraded with this image\n");
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
    EXPECT_EQ(JournalAt(journal).size(), 10u);
}

// A device that answers success long before it acknowledged the image has not taken it: its
// line says it failed, and a resumed run gives it the image again.
TEST(JournalCli, ASuccessBeforeTheWholeImageIsAFailureThatResumeTriesAgain) {
    BootBehaviour hasty;
    hasty.verdictAfterBytes = 0;
    const size_t imageBytes = size_t{8} << 20;
    DeviceRack rack({hasty, Answer(0)}, imageBytes, 16384);
    ASSERT_TRUE(rack.Started());
    const std::string journal = rack.Folder().PathOf("rollout.jsonl");

    for (const size_t run : {1, 2}) {
        SCOPED_TRACE(run);
        const ChildResult result =
            RunChild(kCli, Upgrade({"--journal", journal, "--resume", "--json"}, rack.Targets(),
                                   rack.File()));
        SCOPED_TRACE(result);
        EXPECT_EQ(result.exitStatus, 7);
        const nlohmann::json report = nlohmann::json::parse(result.out, nullptr, false);
        ASSERT_TRUE(report.is_object());
        const nlohmann::json& device = report["devices"][0];
        EXPECT_EQ(device["outcome"], "failed");
        EXPECT_FALSE(device.contains("status"));
        EXPECT_LT(device["bytes_sent"].get<uint64_t>(), imageBytes);
        EXPECT_EQ(device["detail"], "the device answered success after " +
                                        std::to_string(device["bytes_sent"].get<uint64_t>()) +
                                        " of " + std::to_string(imageBytes) + " bytes");
        EXPECT_EQ(report["devices"][1]["outcome"], run == 1 ? "succeeded" : "already_upgraded");
        const std::vector<size_t> contacted{run, 1};
        EXPECT_EQ(rack.SessionCounts(contacted), contacted);
        std::vector<std::string> outcomes;
        for (const nlohmann::ordered_json& entry : JournalAt(journal)) {
            if (entry["address"] == DeviceRack::Address(0)) {
                outcomes.push_back(entry["outcome"]);
            }
        }
        std::vector<std::string> expected;
        for (size_t i = 0; i < run; ++i) {
            expected.insert(expected.end(), {"started", "failed"});
        }
        EXPECT_EQ(outcomes, expected);
    }
}

TEST(JournalCli, ADeviceIsKnownByItsDottedAddressWhateverItsName) {
    BootService device({.port = 0});
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    folder.WriteFile("fw.bin", 5000);
    const std::string journal = folder.PathOf("rollout.jsonl");
    const std::string port = std::to_string(device.Port());
    const ChildResult named = RunChild(
        kCli, Upgrade({"--journal", journal}, {"localhost:" + port}, folder.PathOf("fw.bin")));
    SCOPED_TRACE(named);
    ASSERT_EQ(named.exitStatus, 0);
    ASSERT_EQ(JournalAt(journal).size(), 2u);
    EXPECT_EQ(JournalAt(journal)[0]["address"], "127.0.0.1");
    EXPECT_EQ(JournalAt(journal)[1]["address"], "127.0.0.1");

    const ChildResult resumed =
        RunChild(kCli, Upgrade({"--journal", journal, "--resume"}, {"127.0.0.1:" + port},
                               folder.PathOf("fw.bin")));
    SCOPED_TRACE(resumed);
    EXPECT_EQ(resumed.exitStatus, 0);
    EXPECT_EQ(resumed.out, "127.0.0.1:" + port + "  Already upgraded with this image\n");
    ASSERT_TRUE(device.WaitForSessions(1, 10000));
    EXPECT_EQ(device.Sessions().size(), 1u);
}

TEST(JournalCli, ATornLastLineIsSkippedWithAWarningAndEndedBeforeTheNext) {
    DeviceRack rack({Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    const std::string journal = rack.Folder().PathOf("rollout.jsonl");
    const std::string earlier = EarlierLine(rack.Target(0), rack.Digest(), "succeeded");
    // A crash cut the line of device 1 short: it says nothing of that device.
    const std::string torn = EarlierLine(rack.Target(1), rack.Digest(), "succeeded").substr(0, 50);
    std::ofstream(FromUtf8(journal), std::ios::binary) << earlier << torn;

    const ChildResult run =
        RunChild(kCli, Upgrade({"--journal", journal, "--resume"}, rack.Targets(), rack.File()));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(Contains(run.err, "quarix-cli upgrade: " + journal +
                                      ": line 2 is not a whole "
                                      "journal line"));
    EXPECT_EQ(LastLine(run.out), "1 of 2 devices upgraded (1 already upgraded)");
    const std::vector<size_t> contacted{0, 1};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
    const std::string after = Contents(journal);
    ASSERT_EQ(after.rfind(earlier + torn + "\n", 0), 0u) << after;
    const std::vector<std::string> added = Lines(after.substr(earlier.size() + torn.size() + 1));
    ASSERT_EQ(added.size(), 2u);
    const char* outcomes[] = {"started", "succeeded"};
    for (size_t i = 0; i < added.size(); ++i) {
        const nlohmann::json line = nlohmann::json::parse(added[i]);
        EXPECT_EQ(line["address"], DeviceRack::Address(1));
        EXPECT_EQ(line["outcome"], outcomes[i]);
    }
}

// How a run is asked for: one device, a fleet, or a fleet's dry run.
enum class RunKind { Single, Fleet, DryRun };

struct RefusedJournalCase {
    const char* name;
    const char* journal; // in the rack's folder; "" the folder itself, "{DEVICE}" a device
    const char* cause;   // after "JOURNAL: "; {PID} the test's process id
    enum class Setup { None, Fifo, ReadOnly, Held } setup = Setup::None;
};

const RefusedJournalCase kRefusedJournals[] = {
    {"folder", "", "is not a regular file"},
    {"missing_folder", "no-such/rollout.jsonl", "its folder does not exist"},
    {"device", "{DEVICE}", "is not a regular file"},
    {"fifo", "rollout.jsonl", "is not a regular file", RefusedJournalCase::Setup::Fifo},
    {"read_only", "rollout.jsonl", "cannot be opened: Permission denied",
     RefusedJournalCase::Setup::ReadOnly},
    {"held", "rollout.jsonl",
     "is held by another run (pid {PID}); one run at a time keeps a journal",
     RefusedJournalCase::Setup::Held},
};

class RefusedJournal : public ::testing::TestWithParam<std::tuple<RefusedJournalCase, RunKind>> {};

// Every check of the journal is made before the first connection, the same by the dry run as
// by the run: nothing is sent, no line is written, and the journal is named with the cause.
TEST_P(RefusedJournal, StopsTheRunBeforeAnyConnection) {
    const auto& [c, kind] = GetParam();
    DeviceRack rack({Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    std::vector<std::string> targets = rack.Targets();
    targets.resize(kind == RunKind::Single ? 1 : 2);
    // A device under its POSIX name, or the Windows null device.
    const std::string device = std::filesystem::exists("/dev/full") ? "/dev/full" : "NUL";
    const std::string journal = std::string(c.journal).empty() ? Utf8(rack.Folder().Path())
                                : std::string(c.journal) == "{DEVICE}"
                                    ? device
                                    : rack.Folder().PathOf(c.journal);
    std::vector<std::string> options = {"--journal", journal};
    if (kind == RunKind::DryRun) {
        options.push_back("--dry-run");
    }
    std::vector<std::string> arguments = Upgrade(options, targets, rack.File());
    std::string program = kCli;
    std::string cause = c.cause;
    JournalFile holder;
    switch (c.setup) {
    case RefusedJournalCase::Setup::None:
        break;
    case RefusedJournalCase::Setup::Fifo:
        SKIP_WITHOUT_POSIX_PROCESS("a FIFO");
        ASSERT_TRUE(MakeFifo(journal));
        break;
    case RefusedJournalCase::Setup::ReadOnly:
        SKIP_WITHOUT_POSIX_PROCESS("a file that only another user may write");
        std::ofstream(FromUtf8(journal)) << "";
        std::filesystem::permissions(FromUtf8(journal), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::others_read);
        RunAsNobodyWhenRoot(rack.Folder().Path(), std::filesystem::perms::others_all, &program,
                            &arguments);
        break;
    case RefusedJournalCase::Setup::Held:
        // Held here as a run holds it: the run refused names this process.
        ASSERT_TRUE(holder.Open(journal, JournalUse::Run).Opened());
        cause.replace(cause.find("{PID}"), 5, std::to_string(ThisProcessId()));
        break;
    }

    const ChildResult run = RunChild(program, arguments);
    SCOPED_TRACE(run);
    if (NoUserNamespace(run)) {
        GTEST_SKIP() << "no user namespace to write the file as another user: " << run.err;
    }

    EXPECT_EQ(run.exitStatus, 4);
    // A dry run's report says what stopped it.
    EXPECT_EQ(LastLine(run.out), kind == RunKind::DryRun
                                     ? "Would not upgrade: " + journal + ": " + cause
                                     : "Error sending upgrade package");
    EXPECT_TRUE(Contains(run.err, "quarix-cli upgrade: " + journal + ": " + cause + "\n"));
    const std::vector<size_t> contacted{0, 0};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
    holder = JournalFile();
    if (std::filesystem::is_regular_file(FromUtf8(journal))) {
        EXPECT_EQ(Contents(journal), "");
    }
}

std::string
RefusedJournalName(const ::testing::TestParamInfo<std::tuple<RefusedJournalCase, RunKind>>& info) {
    const char* kinds[] = {"single", "fleet", "dry_run"};
    return std::string(std::get<0>(info.param).name) + "_" +
           kinds[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(JournalCli, RefusedJournal,
                         ::testing::Combine(::testing::ValuesIn(kRefusedJournals),
                                            ::testing::Values(RunKind::Single, RunKind::Fleet,
                                                              RunKind::DryRun)),
                         RefusedJournalName);

// The command line of quarix-cli with arguments under a limit of fileBytes on the size of any
// file it writes: a write beyond fails (EFBIG) as on a full disk, instead of ending the program
// (SIGXFSZ, ignored from the shell on, stays ignored through exec).
std::vector<std::string> WithFileSizeLimit(size_t fileBytes, std::vector<std::string> arguments) {
    arguments.insert(
        arguments.begin(),
        {"-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(fileBytes) + " \"$0\" \"$@\"",
         kCli});
    return arguments;
}

// The room a journal leaves before a device's started line or its last line does not fit: the
// device is not contacted, or its line of the end is missing; either way no further device
// starts.
struct FailedWriteCase {
    const char* name;
    bool startedFits; // the second device's started line fits
};

class FailedWrite : public ::testing::TestWithParam<FailedWriteCase> {};

TEST_P(FailedWrite, StartsNoFurtherDeviceAndExits9) {
    SKIP_WITHOUT_POSIX_PROCESS("a limit on the size of files set by prlimit");
    DeviceRack rack({Answer(0), Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    // The lengths of the lines this run writes, from a run on a journal of its own: they differ
    // only in their times.
    const std::string measured = rack.Folder().PathOf("measured.jsonl");
    const ChildResult measuring = RunChild(
        kCli, Upgrade({"--parallel", "1", "--journal", measured}, rack.Targets(), rack.File()));
    ASSERT_EQ(measuring.exitStatus, 0) << measuring;
    const std::vector<std::string> lines = Lines(Contents(measured));
    ASSERT_EQ(lines.size(), 6u);
    // Room for the first device's lines and half of the second's started line, or all of it
    // and half of its last line.
    size_t room = lines[0].size() + lines[1].size() + 2 + lines[2].size() / 2;
    if (GetParam().startedFits) {
        room += lines[2].size() - lines[2].size() / 2 + 1 + lines[3].size() / 2;
    }
    constexpr size_t kLimit = 8192;
    const std::string journal = rack.Folder().PathOf("rollout.jsonl");
    std::ofstream(FromUtf8(journal), std::ios::binary) << std::string(kLimit - room, '\n');
    const ChildResult run = RunChild(
        "/bin/sh", WithFileSizeLimit(kLimit, Upgrade({"--parallel", "1", "--journal", journal},
                                                     rack.Targets(), rack.File())));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 9);
    EXPECT_TRUE(Contains(run.err,
                         "quarix-cli upgrade: " + journal + ": cannot be written: File too large"));
    EXPECT_TRUE(Contains(run.out, rack.Target(0) + "  " + kSucceeded + "\n"));
    const std::string notStarted = "  Not started (a journal line could not be written)\n";
    EXPECT_TRUE(Contains(run.out, rack.Target(2) + notStarted));
    EXPECT_EQ(Contains(run.out, rack.Target(1) + notStarted), !GetParam().startedFits);
    const std::vector<size_t> contacted{2, GetParam().startedFits ? 2u : 1u, 1};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

INSTANTIATE_TEST_SUITE_P(JournalCli, FailedWrite,
                         ::testing::Values(FailedWriteCase{"OfAStartedLine", false},
                                           FailedWriteCase{"OfALastLine", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JournalCli, AFailedWriteOfASingleUpgradesLastLineExits9) {
    SKIP_WITHOUT_POSIX_PROCESS("a limit on the size of files set by prlimit");
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    const std::string measured = rack.Folder().PathOf("measured.jsonl");
    const ChildResult measuring =
        RunChild(kCli, Upgrade({"--journal", measured}, {rack.Target(0)}, rack.File()));
    ASSERT_EQ(measuring.exitStatus, 0) << measuring;
    const std::vector<std::string> lines = Lines(Contents(measured));
    ASSERT_EQ(lines.size(), 2u);
    // Room for the started line and half of the last.
    constexpr size_t kLimit = 4096;
    const std::string journal = rack.Folder().PathOf("rollout.jsonl");
    std::ofstream(FromUtf8(journal), std::ios::binary)
        << std::string(kLimit - lines[0].size() - 1 - lines[1].size() / 2, '\n');
    const ChildResult single = RunChild(
        "/bin/sh",
        WithFileSizeLimit(kLimit, Upgrade({"--journal", journal}, {rack.Target(0)}, rack.File())));
    SCOPED_TRACE(single);
    EXPECT_EQ(single.exitStatus, 9);
    EXPECT_EQ(LastLine(single.out), rack.Target(0) + "  " + kSucceeded);
    EXPECT_TRUE(Contains(single.err, journal + ": cannot be written: File too large"));
    const std::vector<size_t> contacted{2};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

TEST(JournalCli, ResumeWithoutAJournalAndRetriesOutOfRangeAreUsageErrors) {
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    const struct {
        std::vector<std::string> options;
        const char* error;
    } cases[] = {
        {{"--resume"}, "--resume requires --journal"},
        {{"--retry-delay", "1"}, "--retry-delay requires --retries"},
        {{"--retries", "11"}, "--retries: '11' is not a whole number from 0 to 10"},
        {{"--retries", "1", "--retry-delay", "301"},
         "--retry-delay: '301' is not a whole number from 0 to 300"},
    };
    for (const auto& c : cases) {
        const ChildResult run = RunChild(kCli, Upgrade(c.options, rack.Targets(), rack.File()));
        SCOPED_TRACE(run);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, std::string("quarix-cli upgrade: ") + c.error +
                               "\nRun with --help for more information.\n");
    }
    const std::vector<size_t> contacted{0};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

TEST(JournalCli, AnUnreachableDeviceIsTriedAgainAndEachAttemptIsInTheJournal) {
    TempFolder folder;
    const std::string digest = folder.WriteFile("fw.bin", 5000);
    const std::string journal = folder.PathOf("rollout.jsonl");
    const uint16_t port = UnusedPort();
    const std::string target = "127.0.0.9:" + std::to_string(port);
    // The device comes up once its first attempt is on record.
    std::unique_ptr<BootService> device;
    ChildOptions child;
    child.whileRunning = [&](pid_t) {
        if (WaitUntil([&] { return Lines(Contents(journal)).size() == 2; }, 20000)) {
            device = std::make_unique<BootService>(
                BootServiceOptions{.address = "127.0.0.9", .port = port});
            EXPECT_TRUE(device->Start());
        }
    };
    const ChildResult run =
        RunChild(kCli,
                 Upgrade({"--journal", journal, "--retries", "2", "--retry-delay", "1", "--json"},
                         {target}, folder.PathOf("fw.bin")),
                 child);
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 0);
    // One target alone keeps the single upgrade's object; the retry is told on stderr.
    EXPECT_TRUE(Contains(run.err, "quarix-cli upgrade: " + target +
                                      "  Trying again (attempt 2 of 3) after: Failed to connect "
                                      "device (connection refused)\n"));
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["outcome"], "succeeded");
    EXPECT_EQ(report["attempts"], 2);
    const std::vector<nlohmann::ordered_json> entries = JournalAt(journal);
    ASSERT_EQ(entries.size(), 4u);
    const std::pair<const char*, int> lines[] = {
        {"started", 1}, {"not_connected", 1}, {"started", 2}, {"succeeded", 2}};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]["outcome"], lines[i].first) << i;
        EXPECT_EQ(entries[i]["attempt"], lines[i].second) << i;
    }
    ASSERT_TRUE(device && device->WaitForSessions(1, 10000));
    EXPECT_EQ(device->Sessions().front().sha256, digest);
}

} // namespace
