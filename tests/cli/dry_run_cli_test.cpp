// quarix-cli upgrade --dry-run end to end: every check a run makes before its first connection,
// then what it would do, against simulated devices on 127.0.0.x that must receive nothing.
#include "tests/cli/cli_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/device_rack.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks that a dry run prints the right plan, or the right refusal, while the simulated devices
// see no session. DryRun puts --dry-run in front of a test's options and passes them on to
// Upgrade; JournalledRack writes a journal before the run, and its Resuming adds the options that
// make the program read it. The refusal tests expand a table row against their own rack and
// compare status, stderr and stdout. Each test compares the rack's session counts with zeros, as
// that is what tells a dry run from a real one.
std::vector<std::string> DryRun(std::vector<std::string> options,
                                const std::vector<std::string>& targets, const std::string& file) {
    options.insert(options.begin(), "--dry-run");
    return Upgrade(std::move(options), targets, file);
}

// Device 0 took this image, device 1 another one, device 2 failed with this one.
class JournalledRack : public ::testing::Test {
protected:
    // The rack has to be started first, because the journal lines name its targets and digest. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(m_rack.Started());
        // One line for each decision a resumed run makes: same image and succeeded is skipped,
        // another digest is upgraded, and a failure with this image is tried again.
        m_history = EarlierLine(m_rack.Target(0), m_rack.Digest(), "succeeded") +
                    EarlierLine(m_rack.Target(1), std::string(64, 'a'), "succeeded") +
                    EarlierLine(m_rack.Target(2), m_rack.Digest(), "device_failed");
        // The temporary stream is closed at the end of the statement, so the journal is complete
        // before the child reads it. Binary mode keeps the bytes equal to m_history.
        std::ofstream(FromUtf8(Journal()), std::ios::binary) << m_history;
    }

    std::string Journal() const { return m_rack.Folder().PathOf("rollout.jsonl"); }
    std::vector<std::string> Resuming(std::vector<std::string> options) const {
        // Together with DryRun the order becomes --dry-run, --journal PATH, --resume, then the
        // test's own options.
        options.insert(options.begin(), {"--journal", Journal(), "--resume"});
        return DryRun(options, m_rack.Targets(), m_rack.File());
    }

    // Devices that would accept an image, so an upgrade sent by mistake would go through and show
    // in the session counts.
    DeviceRack m_rack{{Answer(0), Answer(0), Answer(0)}};
    // The journal as SetUp wrote it, kept to compare with the file after the run.
    std::string m_history;
};

TEST_F(JournalledRack, ADryRunSaysWhatWouldBeUpgradedAndSendsNothing) {
    const ChildResult run = RunChild(kCli, Resuming({}));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 0);
    // The heading counts 2 of the 3 devices, since the first is left out as already upgraded. The
    // last two lines show the two different reasons for not skipping a device.
    EXPECT_EQ(run.out, "Would upgrade 2 devices with " + m_rack.File() + " (5000 bytes, SHA-256 " +
                           m_rack.Digest() + ")\n" + m_rack.Target(0) +
                           "  Already upgraded with this image\n" + m_rack.Target(1) +
                           "  Would be upgraded (its latest journal line: succeeded with another "
                           "image)\n" +
                           m_rack.Target(2) +
                           "  Would be upgraded (its latest journal line: device_failed)\n");
    const std::vector<size_t> none{0, 0, 0};
    EXPECT_EQ(m_rack.SessionCounts(none), none);
    // Read, never written.
    EXPECT_EQ(Contents(Journal()), m_history);
}

TEST_F(JournalledRack, ADryRunsJsonMarksItselfAndNamesEachDevicesOutcome) {
    const ChildResult run = RunChild(kCli, Resuming({"--json"}));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 0);
    // With exceptions turned off, bad JSON gives a discarded value that is no object, so the next
    // line fails with the run's output instead of an exception.
    const nlohmann::ordered_json report = nlohmann::ordered_json::parse(run.out, nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["dry_run"], true);
    EXPECT_EQ(report["sha256"], m_rack.Digest());
    EXPECT_EQ(report["file_bytes"], 5000);
    // Nothing was upgraded, so succeeded stays 0; the skipped device is counted under
    // already_upgraded.
    EXPECT_EQ(report["succeeded"], 0);
    EXPECT_EQ(report["already_upgraded"], 1);
    ASSERT_EQ(report["devices"].size(), 3u);
    const char* outcomes[] = {"already_upgraded", "would_be_upgraded", "would_be_upgraded"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(report["devices"][i]["address"], DeviceRack::Address(i));
        EXPECT_EQ(report["devices"][i]["outcome"], outcomes[i]);
        EXPECT_EQ(report["devices"][i]["bytes_sent"], 0);
    }
    EXPECT_EQ(report["devices"][2]["detail"], "its latest journal line: device_failed");
    const std::vector<size_t> none{0, 0, 0};
    EXPECT_EQ(m_rack.SessionCounts(none), none);
}

TEST(DryRun, AJournalNotYetWrittenIsNotMadeAndEveryDeviceWouldBeUpgraded) {
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    const std::string journal = rack.Folder().PathOf("journal.jsonl");
    // One target is a run of its own too, as --targets - gives one.
    const ChildResult run =
        RunChild(kCli, DryRun({"--journal", journal, "--resume"}, rack.Targets(), rack.File()));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "Would upgrade 1 device with " + rack.File() + " (5000 bytes, SHA-256 " +
                           rack.Digest() + ")\n" + rack.Target(0) + "  Would be upgraded\n");
    // The journal's folder exists, so a file could have been made here; its absence shows that the
    // dry run did not open the journal for writing.
    EXPECT_FALSE(std::filesystem::exists(FromUtf8(journal)));
    const std::vector<size_t> none{0};
    EXPECT_EQ(rack.SessionCounts(none), none);
}

// What the real run would have ended with before its first connection, the dry run ends with.
struct DryRunRefusal {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // {TARGETS} and {FILE} stand for the rack's, @NAME for the file NAME in its folder.
    std::vector<std::string> options;
    int exitStatus;
    // Looked for in stderr and, unless the status is 2, in the cause printed on stdout too.
    const char* stderrPart;
};

// Status 4 covers a file or journal that cannot be used, 8 a list without devices and 2 wrong
// usage. A lone "@" stands for the rack's folder itself, which is how a folder is passed as the
// journal.
const DryRunRefusal kRefusals[] = {
    {"missing_file", {"{TARGETS}", "@missing.bin"}, 4, "missing.bin"},
    {"digest_differs", {"--sha256", std::string(64, '0'), "{TARGETS}", "{FILE}"}, 4, "SHA-256"},
    {"journal_is_a_folder", {"--journal", "@", "--resume", "{TARGETS}", "{FILE}"}, 4, "regular"},
    {"journal_in_a_missing_folder",
     {"--journal", "@state/journal.jsonl", "{TARGETS}", "{FILE}"},
     4,
     "its folder does not exist"},
    {"empty_list", {"--targets", "@empty.txt", "{FILE}"}, 8, "no device to upgrade"},
    {"resume_without_journal", {"--resume", "{TARGETS}", "{FILE}"}, 2, "--journal"},
};

class DryRunRefusals : public ::testing::TestWithParam<DryRunRefusal> {};

TEST_P(DryRunRefusals, EndAsTheRunWouldAndSendNothing) {
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    // Opening the stream is enough to create the file. It is made in every case, though one row
    // alone names it.
    std::ofstream(FromUtf8(rack.Folder().PathOf("empty.txt")));
    std::vector<std::string> arguments = {"upgrade", "--dry-run"};
    for (const std::string& option : GetParam().options) {
        if (option == "{TARGETS}") {
            arguments.push_back(rack.Target(0));
        } else if (option == "{FILE}") {
            arguments.push_back(rack.File());
        } else if (option.front() == '@') {
            // "@missing.bin" becomes that name inside the rack's folder, and "@" leaves an empty
            // name. The call to front() relies on the table having no empty option.
            arguments.push_back(rack.Folder().PathOf(option.substr(1)));
        } else {
            arguments.push_back(option);
        }
    }
    const ChildResult run = RunChild(kCli, arguments);
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, GetParam().exitStatus);
    EXPECT_NE(run.err.find(GetParam().stderrPart), std::string::npos);
    // Its last line says what stopped it, as stderr does; a usage error is no run.
    if (GetParam().exitStatus == 2) {
        EXPECT_EQ(run.out, "");
    } else {
        const std::string told = "quarix-cli upgrade: ";
        const std::string last = LastLine(run.err);
        // rfind from position 0 is a test for a prefix. It has to hold before the cut below:
        // "quarix-cli upgrade: CAUSE" on stderr must come back as "Would not upgrade: CAUSE" on
        // stdout.
        ASSERT_EQ(last.rfind(told, 0), 0u) << last;
        const std::string cause = last.substr(told.size());
        EXPECT_EQ(run.out, "Would not upgrade: " + cause + "\n");
        EXPECT_NE(cause.find(GetParam().stderrPart), std::string::npos);
    }
    const std::vector<size_t> none{0};
    EXPECT_EQ(rack.SessionCounts(none), none);
}

INSTANTIATE_TEST_SUITE_P(DryRun, DryRunRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
