// quarix-cli upgrade for many devices end to end: the program against simulated devices on
// 127.0.0.x linked into the test, judged by its lines, its JSON, its exit status and by what the
// devices received.
#include "fleet/targets.h"
#include "tests/cli/cli_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/device_rack.h"
#include "tests/support/unused_port.h"
#include "tools/devsim/discovery_responder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

// Runs quarix-cli upgrade against devices simulated in the test or in a child process and compares
// what the program says with what the devices saw. A typical test starts a DeviceRack, builds the
// arguments with Upgrade, runs them through RunChild and then checks the exit status, the lines or
// JSON, and the rack's session counts. Those counts add up over the life of a rack, so a test with
// several runs has to expect the sum. Tables drive the refusals, the file errors and the single
// interrupts; SearchedRack adds responders that let the program find the devices by itself.
TEST(FleetCli, EachDeviceGetsItsLineAndOneFailureMakesTheExitStatus7) {
    DeviceRack rack({Answer(0), Answer(3), Verdict(BootVerdict::NoReply)});
    ASSERT_TRUE(rack.Started());
    // The first device named twice.
    std::vector<std::string> targets = rack.Targets();
    // Four targets name three devices. The repeat must cost a warning and nothing more: the
    // heading says 3 devices and the first one gets a single session.
    targets.push_back(rack.Target(0));

    const ChildResult run = RunChild(kCli, Upgrade({}, targets, rack.File()));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 7);
    const std::vector<std::string> lines = Lines(run.out);
    // The heading, three device lines, two lines of failures grouped by outcome, and the tally.
    ASSERT_EQ(lines.size(), 7u);
    // No more at a time than there are devices.
    EXPECT_EQ(lines.front(), "Upgrading 3 devices with " + rack.File() + " (5000 bytes, SHA-256 " +
                                 rack.Digest() + "), 3 at a time");
    // Lines come as the devices end, in any order, each with its cause.
    const std::vector<std::string> middle(lines.begin() + 1, lines.begin() + 4);
    for (const std::string& line :
         {rack.Target(0) + "  " + kSucceeded,
          rack.Target(1) + "  Upgrade failed. Device side upgrade failed (status 3)",
          rack.Target(2) + "  Receive data timeout (no verdict within 1 s)"}) {
        // Three lines, each expected exactly once among three, leave no room for another line,
        // whatever their order.
        EXPECT_EQ(std::count(middle.begin(), middle.end(), line), 1) << line;
    }
    // Then those that did not succeed, by outcome.
    EXPECT_EQ(lines[4], "Upgrade failed. Device side upgrade failed: " + rack.Target(1));
    EXPECT_EQ(lines[5], "Receive data timeout: " + rack.Target(2));
    EXPECT_EQ(lines.back(), "1 of 3 devices upgraded");
    EXPECT_TRUE(Contains(run.err, "SHA-256 " + rack.Digest() + "  " + rack.File() + "\n"));
    EXPECT_TRUE(Contains(run.err, rack.Target(0) + " is named more than once"));
    const std::vector<size_t> contacted{1, 1, 1};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
    EXPECT_EQ(rack.Device(0).Sessions().front().sha256, rack.Digest());
}

TEST(FleetCli, ATerminalGetsTheLivePanelAndAPipeNothingOfIt) {
    SKIP_WITHOUT_POSIX_PROCESS("a pseudo-terminal");
    DeviceRack rack({ReadingAt(200000), ReadingAt(200000)}, 100000);
    ASSERT_TRUE(rack.Started());
    // The same rack is upgraded twice. The flag is both the way the child is run and the value
    // expected of each panel check, so the pipe run proves that those parts are absent.
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        const ChildResult run = RunChild(kCli, Upgrade({}, rack.Targets(), rack.File()), terminal);
        SCOPED_TRACE(run);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(Contains(run.err, "  " + rack.Target(0) + " "), terminal);
        EXPECT_EQ(Contains(run.err, " of 2 devices done, "), terminal);
        // ESC followed by [ starts a terminal control sequence; none may end up in a pipe or a log
        // file.
        EXPECT_EQ(Contains(run.err, "\x1b["), terminal);
        // Fits text such as "running; 0:01 elapsed, 195.3 KiB/s".
        EXPECT_EQ(std::regex_search(run.err,
                                    std::regex(R"(running; 0:\d\d elapsed, [0-9.]+ [KM]?i?B/s)")),
                  terminal)
            << run.err;
        EXPECT_EQ(LastLine(run.out), "2 of 2 devices upgraded");
        // Once the panel is gone, the terminal keeps the tally and the time, whatever stdout
        // went to.
        const size_t erased = run.err.rfind("\x1b[J");
        // ESC[J clears the screen from the cursor on, and its last occurrence is where the panel
        // was removed; adding 3 steps over the sequence. Through a pipe rfind gives npos, and the
        // && stops before substr is called with it. The optional \r is there because a terminal
        // turns a newline into \r\n.
        EXPECT_EQ(
            erased != std::string::npos &&
                std::regex_match(run.err.substr(erased + 3),
                                 std::regex("2 of 2 devices upgraded; 0:\\d\\d elapsed\r?\n")),
            terminal)
            << run.err;
    }
}

TEST(FleetCli, ThePanelSaysWhileTheCanaryRunsAlone) {
    SKIP_WITHOUT_POSIX_PROCESS("a pseudo-terminal");
    // The canary reads at a limited rate, so that the panel has time to be drawn while it runs
    // alone; the other two need no such delay.
    DeviceRack rack({ReadingAt(200000), Answer(0), Answer(0)}, 100000);
    ASSERT_TRUE(rack.Started());
    const ChildResult run =
        RunChild(kCli, Upgrade({"--canary", "1"}, rack.Targets(), rack.File()), true);
    SCOPED_TRACE(run);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(Contains(run.err, "Canary " + rack.Target(0) +
                                      " first, then 2 more: 0 of 3 devices done, 1 running; "));
}

TEST(FleetCli, JsonHoldsTheDevicesInTargetOrder) {
    // The last device ends first.
    BootBehaviour slow = Answer(0);
    // The delay must stay below the 1 s the run waits for a verdict, as the detail of the second
    // device shows, or this device would end as no_reply too. The devices so end in the order
    // third, first, second, while the JSON must list them first to third.
    slow.replyDelayMs = 600;
    DeviceRack rack({slow, Verdict(BootVerdict::NoReply), Answer(9)});
    ASSERT_TRUE(rack.Started());

    // With all three running at once, the order in which they end is set by their behaviour and
    // not by the order in which they start.
    const ChildResult run =
        RunChild(kCli, Upgrade({"--json", "--parallel", "3"}, rack.Targets(), rack.File()));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 7);
    // The report stays on one line, so that a script can read it as a single record.
    EXPECT_EQ(Lines(run.out).size(), 1u);
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["file"], rack.File());
    EXPECT_EQ(report["file_bytes"], 5000);
    EXPECT_EQ(report["sha256"], rack.Digest());
    EXPECT_EQ(report["parallel"], 3);
    EXPECT_EQ(report["succeeded"], 1);
    EXPECT_TRUE(report["seconds"].is_number());
    const nlohmann::json& devices = report["devices"];
    ASSERT_EQ(devices.size(), 3u);
    const char* outcomes[] = {"succeeded", "no_reply", "device_failed"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(devices[i]["address"], DeviceRack::Address(i));
        EXPECT_EQ(devices[i]["port"], rack.Device(i).Port());
        EXPECT_EQ(devices[i]["outcome"], outcomes[i]);
        // The failed devices count 5000 bytes as well: they received the whole image, and the
        // failure lies in the verdict that followed.
        EXPECT_EQ(devices[i]["bytes_sent"], 5000);
        EXPECT_TRUE(devices[i]["status_text"].is_string());
        EXPECT_TRUE(devices[i]["seconds"].is_number());
    }
    EXPECT_EQ(devices[0]["status"], 0);
    // The key is left out when no verdict came, rather than given a number that could be taken for
    // a device's answer.
    EXPECT_FALSE(devices[1].contains("status"));
    EXPECT_EQ(devices[2]["status"], 9);
    EXPECT_FALSE(devices[0].contains("detail"));
    EXPECT_EQ(devices[1]["detail"], "no verdict within 1 s");
    EXPECT_EQ(devices[2]["detail"], "status 9");
}

// The first device fails; what the options make of the others, in lines and in JSON.
TEST(FleetCli, DevicesNotStartedSayWhy) {
    DeviceRack rack({Answer(3), Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    const std::string canary = "the canary " + rack.Target(0) + " did not succeed";
    const std::string limit = "1 device failed, the limit set by --max-failures";
    // The row with the limit needs --parallel 1: the first failure has to be known before the next
    // device would start. The canary row needs no such option, since the canary runs alone.
    const struct {
        std::vector<std::string> options;
        std::string cause; // of the devices not started; empty: every device was started
    } cases[] = {
        {{"--canary", "1"}, canary},
        {{"--max-failures", "1", "--parallel", "1"}, limit},
        // The defaults the help shows, written out: no limit, no canary.
        {{"--max-failures", "0", "--canary", "0", "--parallel", "1"}, ""},
    };
    // Sessions expected so far, summed over the six runs that share this rack.
    std::vector<size_t> contacted{0, 0, 0};
    for (const auto& c : cases) {
        for (const bool json : {false, true}) {
            std::vector<std::string> options = c.options;
            if (json) {
                options.push_back("--json");
            }
            const ChildResult run = RunChild(kCli, Upgrade(options, rack.Targets(), rack.File()));
            SCOPED_TRACE(run);
            EXPECT_EQ(run.exitStatus, 7);
            for (size_t i = 0; i < contacted.size(); ++i) {
                // The first device is contacted in each run, the others only in rows without a
                // cause. After three rows in two formats this comes to 6, 2 and 2.
                contacted[i] += i == 0 || c.cause.empty() ? 1 : 0;
            }
            if (c.cause.empty() && json) {
                EXPECT_EQ(nlohmann::json::parse(run.out)["succeeded"], 2);
                continue;
            }
            if (c.cause.empty()) {
                EXPECT_EQ(LastLine(run.out), "2 of 3 devices upgraded");
                continue;
            }
            if (json) {
                const nlohmann::json devices = nlohmann::json::parse(run.out)["devices"];
                EXPECT_EQ(devices[0]["detail"], "status 3");
                EXPECT_EQ(devices[1]["outcome"], "not_started");
                EXPECT_EQ(devices[1]["detail"], c.cause);
                EXPECT_EQ(devices[2]["detail"], c.cause);
                continue;
            }
            const std::vector<std::string> lines = Lines(run.out);
            // The heading, three device lines, one line for the failure, one for the two devices
            // not started, and the tally.
            ASSERT_EQ(lines.size(), 7u);
            EXPECT_EQ(lines[1],
                      rack.Target(0) + "  Upgrade failed. Device side upgrade failed (status 3)");
            // Devices that were not started still get a line of their own, with the same cause the
            // JSON gives as their detail.
            EXPECT_EQ(lines[2], rack.Target(1) + "  Not started (" + c.cause + ")");
            EXPECT_EQ(lines[3], rack.Target(2) + "  Not started (" + c.cause + ")");
            EXPECT_EQ(lines[4], "Upgrade failed. Device side upgrade failed: " + rack.Target(0));
            EXPECT_EQ(lines[5], "Not started: " + rack.Target(1) + ", " + rack.Target(2));
            EXPECT_EQ(lines[6], "0 of 3 devices upgraded");
        }
    }
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

// Under a small limit of open files the run raises its own limit as far as it may, and where
// --parallel still does not fit lowers it and says so, instead of failing devices for want of
// sockets. The devices are a process of their own, so that the run inherits none of theirs.
TEST(FleetCli, ParallelFitsUnderTheLimitOfOpenFiles) {
    SKIP_WITHOUT_POSIX_PROCESS("a limit of open descriptors set by /bin/sh");
    constexpr int kDevices = 100;
    // One port for all the devices, chosen beforehand, lets the targets be written down without
    // reading a hundred ports from the log.
    const std::string port = std::to_string(UnusedPort());
    BackgroundChild devices(QUARIX_DEVSIM,
                            {"--address", "127.0.0.2", "--devices", std::to_string(kDevices),
                             "--port", port, "--no-discovery"});
    ASSERT_TRUE(devices.WaitForText("ready\n", 10000)) << devices;
    TempFolder folder;
    folder.WriteFile("fw.bin", 5000);
    std::vector<std::string> targets;
    for (int i = 0; i < kDevices; ++i) {
        // These addresses have to be the ones the simulator serves, which count up from 127.0.0.2.
        targets.push_back(DeviceRack::Address(static_cast<size_t>(i)) + ":" + port);
    }
    // exec puts the program in the shell's place, so it runs under the limit just set and its exit
    // status is the one the test sees. The shell takes $0 from the argument after the command,
    // here kCli.
    std::string command = "exec \"$0\"";
    for (const std::string& argument :
         Upgrade({"--parallel", "64"}, targets, folder.PathOf("fw.bin"))) {
        // Single quotes make the shell pass the text on unchanged. This holds as long as no
        // argument contains a single quote.
        command += " '" + argument + "'";
    }
    const struct {
        const char* limit; // the shell's ulimit: -n sets the hard limit too, -Sn only the soft
        bool lowered;
    } cases[] = {{"-Sn 32", false}, {"-n 32", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const ChildResult run =
            RunChild("/bin/sh", {"-c", std::string("ulimit ") + c.limit + " && " + command, kCli});
        SCOPED_TRACE(run);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(LastLine(run.out), "100 of 100 devices upgraded");
        const std::regex lowered("quarix-cli upgrade: --parallel lowered from 64 to ([0-9]+): at "
                                 "most 32 files may be open\n");
        std::smatch match;
        // Has to be an ASSERT, because the captured number is read below in the lowered case.
        ASSERT_EQ(std::regex_search(run.err, match, lowered), c.lowered);
        const std::string heading = Lines(run.out).front();
        if (c.lowered) {
            EXPECT_TRUE(Contains(heading, "), " + match[1].str() + " at a time")) << heading;
            // Standard input, output and error already take 3 of the 32 descriptors, so at most 29
            // remain for connections. The exact number is left to the program.
            EXPECT_LE(std::stoi(match[1].str()), 32 - 3);
        } else {
            // Only the soft limit was 32 here. The program may raise it up to the hard limit, so
            // --parallel stays as it was asked for.
            EXPECT_TRUE(Contains(heading, "), 64 at a time")) << heading;
        }
    }
    // The raised limit let 64 at once, more than 32 descriptors would hold.
    EXPECT_GT(PeakConnections(devices.Err()), 32);
}

TEST(FleetCli, TargetsComeFromTheArgumentsAndAListFileOrStandardInput) {
    DeviceRack rack({Answer(0), Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    // Without a port a line takes --port's; a byte order mark, as some editors write one,
    // is no part of the first line.
    const std::string list = "\xEF\xBB\xBF# rack 7\n\n  " + rack.Target(1) + "  \r\n" +
                             DeviceRack::Address(2) + "\n   # spare\n";
    // The list gives two devices: the indented one, with its port and with spaces and a carriage
    // return behind it, and the one without a port. The comments and the empty line give none; the
    // third device comes from the arguments.
    const std::string path = rack.Folder().PathOf("rack.txt");
    std::ofstream(FromUtf8(path), std::ios::binary) << list;
    // --port carries the third device's port, which its line in the list leaves out. --targets
    // stands last because its value is appended in the loop: a path, or "-" for standard input.
    const std::vector<std::string> options = {"--port", std::to_string(rack.Device(2).Port()),
                                              "--targets"};

    for (const bool fromStdin : {false, true}) {
        SCOPED_TRACE(fromStdin ? "standard input" : "list file");
        std::vector<std::string> listOptions = options;
        listOptions.push_back(fromStdin ? "-" : path);
        ChildOptions child;
        if (fromStdin) {
            child.input = list;
        }
        const ChildResult run =
            RunChild(kCli, Upgrade(listOptions, {rack.Target(0)}, rack.File()), child);
        SCOPED_TRACE(run);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(LastLine(run.out), "3 of 3 devices upgraded");
        EXPECT_TRUE(Contains(run.out, rack.Target(2) + "  " + kSucceeded));
    }
    // Two runs over the same rack, one with the file and one with standard input.
    const std::vector<size_t> contacted{2, 2, 2};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

// One way for a run to be refused before it contacts a device, with the input that causes it and
// what the program must say.
struct RefusalCase {
    const char* name;
    // A std::string, because one case holds a NUL byte, at which a plain C string would end. The s
    // suffix on that literal keeps the bytes after the NUL.
    std::string list;                 // of --targets; empty: none
    std::vector<std::string> options; // before the targets
    bool wrongDigest;                 // --sha256 of another file
    int exitStatus;
    std::string err; // a part of stderr
};

const RefusalCase kRefusalCases[] = {
    {"bad_list_line",
     "# rack\n127.0.0.2\n127.0.0.3:port\n",
     {},
     false,
     2,
     ": line 3: '127.0.0.3:port' has no port from 0 to 65535 after the ':'\n"
     "Run with --help for more information.\n"},
    {"another_spelling_in_list",
     "127.0.0.2\n127.0.0.010\n",
     {},
     false,
     2,
     ": line 2: '127.0.0.010' is not a device ("},
    {"escapes_in_list", "127.0.0.2\x1b[2J\n", {}, false, 2, ": line 1: '127.0.0.2?[2J' is not"},
    {"nul_in_list", "127.0.0.2\n127.0.0.3\0\n"s, {}, false, 2, ": line 2: holds a NUL byte\n"},
    {"long_line_in_list",
     "127.0.0.2\n" + std::string(kMaxTargetLineBytes + 1, '#') + "\n",
     {},
     false,
     2,
     ": line 2: longer than 1024 bytes\n"},
    {"too_many_lines_in_list",
     std::string(kMaxTargetListLines, '\n') + "127.0.0.2\n",
     {},
     false,
     2,
     ": more than 100000 lines\n"},
    {"name_in_list_does_not_resolve",
     "127.0.0.2\nquarix-none.invalid\n",
     {},
     false,
     2,
     "quarix-cli upgrade: 'quarix-none.invalid' does not resolve to a device's address\n"},
    {"wrong_digest", "", {}, true, 4, ": its SHA-256 is "},
    {"single_wrong_digest", "", {}, true, 4, ": its SHA-256 is "},
};

class FleetRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FleetRefusal, ContactsNoDevice) {
    const RefusalCase& c = GetParam();
    DeviceRack rack({Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    std::vector<std::string> options = c.options;
    std::vector<std::string> targets = rack.Targets();
    // A case without a list adds no --targets at all, which is different from naming an empty
    // list.
    if (!c.list.empty()) {
        const std::string path = rack.Folder().PathOf("rack.txt");
        // Binary mode writes the newlines and the NUL byte as the table has them, which the line
        // numbers in the messages depend on.
        std::ofstream(FromUtf8(path), std::ios::binary) << c.list;
        options.insert(options.end(), {"--targets", path});
    }
    if (c.wrongDigest) {
        // The digest of a file one byte longer: well formed, so the refusal comes from comparing
        // it with the image and not from reading the option.
        const std::string other = rack.Folder().WriteFile("other.bin", 5001);
        options.insert(options.end(), {"--sha256", other});
        if (std::string(c.name) == "single_wrong_digest") {
            // One target makes this a run for a single device, which must make the same check as a
            // run for many.
            targets.resize(1);
        }
    }

    const ChildResult run = RunChild(kCli, Upgrade(options, targets, rack.File()));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_TRUE(Contains(run.err, c.err));
    // A problem with the image is reported on stdout as well, as the result of the run. A usage
    // error leaves stdout empty, since no run took place.
    if (c.exitStatus == 4) {
        EXPECT_EQ(run.out, "Error sending upgrade package\n");
        EXPECT_TRUE(Contains(run.err, "quarix-cli upgrade: " + rack.File() + ": its SHA-256 is " +
                                          rack.Digest() + ", not "));
    } else {
        EXPECT_EQ(run.out, "");
    }
    const std::vector<size_t> contacted{0, 0};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

INSTANTIATE_TEST_SUITE_P(FleetCli, FleetRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run refused before any device is contacted keeps what it knew of the file in its JSON,
// and every device is not started with the run's error as its cause.
TEST(FleetCli, ARefusedRunKeepsTheFactsOfTheFile) {
    DeviceRack rack({Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    const std::string other = rack.Folder().WriteFile("other.bin", 5001);
    // One target gives a flat object whose cause is in "detail"; two give a list of devices, where
    // the cause is both the run's "error" and the detail of a device. The digest and the size must
    // be there in both shapes.
    for (const size_t devices : {size_t{1}, size_t{2}}) {
        std::vector<std::string> targets = rack.Targets();
        targets.resize(devices);
        const ChildResult run =
            RunChild(kCli, Upgrade({"--json", "--sha256", other}, targets, rack.File()));
        SCOPED_TRACE(run);
        EXPECT_EQ(run.exitStatus, 4);
        const nlohmann::json report = nlohmann::json::parse(run.out);
        EXPECT_EQ(report["sha256"], rack.Digest());
        EXPECT_EQ(report["file_bytes"], 5000);
        const std::string error =
            rack.File() + ": its SHA-256 is " + rack.Digest() + ", not " + other;
        if (devices == 1) {
            EXPECT_EQ(report["detail"], error);
        } else {
            EXPECT_EQ(report["error"], error);
            EXPECT_EQ(report["devices"][1]["detail"], error);
        }
    }
    const std::vector<size_t> contacted{0, 0};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

// No rack is needed, since the program stops at the list. The status is 2, not the 4 of an
// unreadable image: the list belongs to the command line.
TEST(FleetCli, AMissingListIsAUsageErrorWithTheSystemsCause) {
    TempFolder folder;
    folder.WriteFile("fw.bin", 100);
    const std::string list = folder.PathOf("missing.txt");
    const ChildResult run =
        RunChild(kCli, Upgrade({"--targets", list}, {}, folder.PathOf("fw.bin")));
    SCOPED_TRACE(run);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(Contains(run.err,
                         "--targets: " + list + ": cannot be opened: No such file or directory\n"));
}

// The list is readable and has no faults, it just names no device. That has a status of its own,
// 8, so a script can tell it from a wrong command line.
TEST(FleetCli, AListWithoutDevicesSendsNothingAndExits8) {
    TempFolder folder;
    folder.WriteFile("fw.bin", 100);
    const std::string list = folder.PathOf("empty.txt");
    std::ofstream(FromUtf8(list), std::ios::binary) << "# nothing in this rack yet\n\n";

    const ChildResult run =
        RunChild(kCli, Upgrade({"--json", "--targets", list}, {}, folder.PathOf("fw.bin")));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 8);
    EXPECT_EQ(run.err, "quarix-cli upgrade: no device to upgrade\n");
    const nlohmann::json report = nlohmann::json::parse(run.out);
    // An empty array, not a missing key, so that a reader can loop over the devices without a
    // special case.
    EXPECT_EQ(report["devices"], nlohmann::json::array());
    EXPECT_EQ(report["succeeded"], 0);
    EXPECT_EQ(report["error"], "no device to upgrade");
}

// Lists without end are read no further than their limits, and end the run at once.
TEST(FleetCli, AnEndlessListEndsAtItsLimits) {
    SKIP_WITHOUT_POSIX_PROCESS("/bin/sh, yes and /dev/zero");
    DeviceRack rack({Answer(0)});
    ASSERT_TRUE(rack.Started());
    // The shell takes the program, the image and the target as $0, $1 and $2, so that no
    // path is split at a space.
    const struct {
        const char* name;
        const char* command;
        std::string err;
    } cases[] = {
        {"zeros", "\"$0\" upgrade --targets /dev/zero \"$1\"",
         "quarix-cli upgrade: --targets: /dev/zero: line 1: holds a NUL byte\n"},
        {"yes", "yes \"$2\" | \"$0\" upgrade --targets - \"$1\"",
         "quarix-cli upgrade: --targets: -: more than 100000 lines\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildOptions child;
        // A program that kept on reading would not end by itself, so the child gets a limit of its
        // own.
        child.limitSeconds = 20;
        const ChildResult run =
            RunChild("/bin/sh", {"-c", c.command, kCli, rack.File(), rack.Target(0)}, child);
        SCOPED_TRACE(run);
        EXPECT_EQ(run.exitStatus, 2);
        // The whole of stderr is compared, so no warning about the repeated target may come before
        // the refusal.
        EXPECT_EQ(run.err, c.err + "Run with --help for more information.\n");
    }
    const std::vector<size_t> contacted{0};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

// Other tools print digests in capitals, and the comparison with the image must not depend on
// case.
TEST(FleetCli, DigestGivenInCapitalsIsAccepted) {
    DeviceRack rack({Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    std::string digest = rack.Digest();
    for (char& c : digest) {
        // toupper is defined for values of unsigned char, so a plain char, which may be negative,
        // is converted first. Digits stay as they are: "3f" becomes "3F".
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const ChildResult run =
        RunChild(kCli, Upgrade({"--sha256", digest}, rack.Targets(), rack.File()));
    SCOPED_TRACE(run);
    EXPECT_EQ(run.exitStatus, 0);
}

// One reason why the image cannot be read. The table has most reasons twice, for one target and
// for two, since both kinds of run must report them alike.
struct FileCase {
    const char* name;
    bool fleet;
    const char* file; // in the folder; "" the folder itself; from the root when it starts with /
    // Everything that follows the path on stderr, with the newline, because the test compares the
    // whole text.
    const char* cause;
    bool unreadable = false; // the file is there, but the program may not read it
    bool empty = false;      // the file is there, without a byte
};

// A regular file of a page that the system lets one open and whose every read fails: the
// speed of the loopback interface, which has none.
constexpr const char* kUnreadableFile = "/sys/class/net/lo/speed";

// The names pair up as single_ and fleet_. An empty path means the folder itself, and an absolute
// path is used as it stands.
const FileCase kFileCases[] = {
    {"single_missing", false, "nothing.bin", ": No such file or directory\n"},
    {"single_folder", false, "", ": not a regular file\n"},
    {"fleet_missing", true, "nothing.bin", ": No such file or directory\n"},
    {"fleet_folder", true, "", ": not a regular file\n"},
    {"single_unreadable", false, "locked.bin", ": Permission denied\n", true},
    {"fleet_unreadable", true, "locked.bin", ": Permission denied\n", true},
    {"single_empty", false, "empty.bin", ": the firmware file is empty\n", false, true},
    {"fleet_empty", true, "empty.bin", ": the firmware file is empty\n", false, true},
    {"single_read_fails", false, kUnreadableFile, ": reading the file failed: Invalid argument\n"},
    {"fleet_read_fails", true, kUnreadableFile, ": reading the file failed: Invalid argument\n"},
};

class FileChecks : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileChecks, NameTheFileAndCauseBeforeAnyConnection) {
    const FileCase& c = GetParam();
    DeviceRack rack({Answer(0), Answer(0)});
    ASSERT_TRUE(rack.Started());
    std::vector<std::string> targets = rack.Targets();
    // The number of targets decides whether this is a run for one device or for many.
    targets.resize(c.fleet ? 2 : 1);
    // The three forms of the table: "" is the rack's folder, a path from the root is taken as it
    // is, and another name is looked up in the folder. Reading file[0] of an empty string is fine,
    // as it is the closing NUL.
    const std::string file = std::string(c.file).empty() ? Utf8(rack.Folder().Path())
                             : c.file[0] == '/'          ? std::string(c.file)
                                                         : rack.Folder().PathOf(c.file);
    // Such a path belongs to the system and not to the test, so the case is skipped where the file
    // does not exist.
    if (c.file[0] == '/') {
        SKIP_WITHOUT_POSIX_PROCESS(file);
        if (!std::filesystem::is_regular_file(file)) {
            GTEST_SKIP() << file << " is not here";
        }
    }
    if (c.unreadable) {
        SKIP_WITHOUT_POSIX_PROCESS("a file that only its owner may read");
    }
    // Made only for the cases that need it, so that the missing files really are missing.
    if (c.empty) {
        rack.Folder().WriteFile(c.file, 0);
    }
    std::vector<std::string> arguments = Upgrade({}, targets, file);
    // Not const, and used instead of kCli below, because the helper for unreadable files takes
    // both the program and its arguments by pointer and may change them.
    std::string program = kCli;
    if (c.unreadable) {
        // The file is written first and loses its permissions afterwards. Root can read a file
        // whatever its permissions are, so as root the program has to run as another user for the
        // opening to fail.
        rack.Folder().WriteFile(c.file, 5000);
        std::filesystem::permissions(FromUtf8(file), std::filesystem::perms::none);
        // Nobody may still look into the folder, so that only the opening fails.
        RunAsNobodyWhenRoot(rack.Folder().Path(), std::filesystem::perms::others_exec, &program,
                            &arguments);
    }

    const ChildResult run = RunChild(program, arguments);
    SCOPED_TRACE(run);
    // Running as another user needs a user namespace, which some systems do not grant. That says
    // nothing about the program, so the case is skipped.
    if (NoUserNamespace(run)) {
        GTEST_SKIP() << "no user namespace to read the file as another user: " << run.err;
    }

    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(run.out, "Error sending upgrade package\n");
    // Path and cause must be all there is on stderr; in particular, no digest may be printed for a
    // file that was not read.
    EXPECT_EQ(run.err, "quarix-cli upgrade: " + file + c.cause);
    const std::vector<size_t> contacted{0, 0};
    EXPECT_EQ(rack.SessionCounts(contacted), contacted);
}

INSTANTIATE_TEST_SUITE_P(FleetCli, FileChecks, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two devices that answer a search with their own boot ports, and one whose reply names an
// address outside the searching interface's network; no list, no other device.
class SearchedRack : public ::testing::Test {
protected:
    // Starts one responder per device at that device's address. The rack goes first, because the
    // responders announce the ports its devices were given.
    void SetUp() override {
        ASSERT_TRUE(m_rack.Started());
        for (size_t i = 0; i < 3; ++i) {
            DiscoveryResponderOptions options;
            options.firstAddress = DeviceRack::Address(i);
            // Each device has a port of its own, so the program can reach it only by using the
            // port from the reply.
            options.bootPorts = {m_rack.Device(i).Port()};
            // The first answers last: the run still takes the devices in address order.
            options.answerDelayMs = i == 0 ? 300 : 0;
            // Outside 127.0.0.0/8, yet still this host: were the check to fail, the
            // connection would stay on this machine.
            if (i == 2) {
                // The third responder reports this instead of its own address, so its reply
                // arrives but must be skipped.
                options.reportAddress = "0.0.0.0";
            }
            m_responders.push_back(std::make_unique<DiscoveryResponder>(options));
            ASSERT_TRUE(m_responders.back()->Start());
        }
    }

    std::vector<std::string> Search(std::vector<std::string> options) const {
        // The quiet time has to stay above the 300 ms by which the first responder delays its
        // answer, or the search could end without that device. No target is passed, so the devices
        // come from the search alone.
        options.insert(options.begin(), {"--search", "127.0.0.1", "--quiet-ms", "500"});
        return Upgrade(options, {}, m_rack.File());
    }

    const DeviceRack& rack() const { return m_rack; }

    DeviceRack m_rack{{Answer(0), Answer(0), Answer(0)}};
    // Declared after the rack, so the responders are destroyed before the devices they announce.
    // The unique_ptr keeps a responder at one place in memory while the vector grows.
    std::vector<std::unique_ptr<DiscoveryResponder>> m_responders;
};

TEST_F(SearchedRack, UpgradesExactlyTheDevicesFoundOnTheirReportedPorts) {
    // --yes takes the place of the question, which could not be asked without a terminal. With
    // --parallel 1 the devices end in the order they were started, so the lines below can be
    // compared by position.
    const ChildResult run = RunChild(kCli, Search({"--yes", "--parallel", "1"}));
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 0);
    const std::vector<std::string> lines = Lines(run.out);
    // The heading, two device lines and the tally. The skipped device is in none of them and
    // appears on stderr only.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], rack().Target(0) + "  " + kSucceeded);
    EXPECT_EQ(lines[2], rack().Target(1) + "  " + kSucceeded);
    EXPECT_TRUE(Contains(run.err, "Found 2 devices on 127.0.0.1's network:\n  " + rack().Target(0) +
                                      "\n  " + rack().Target(1) + "\n"));
    EXPECT_EQ(LastLine(run.out), "2 of 2 devices upgraded");
    EXPECT_TRUE(Contains(run.err, "skipping the device that reported 0.0.0.0:" +
                                      std::to_string(rack().Device(2).Port()) +
                                      ", outside the network of 127.0.0.1\n"));
    // The third device runs and would accept an image, so its 0 comes from the check of the
    // reported address.
    const std::vector<size_t> contacted{1, 1, 0};
    EXPECT_EQ(rack().SessionCounts(contacted), contacted);
}

TEST_F(SearchedRack, ADryRunSearchesWithoutAskingAndSendsNothing) {
    SKIP_WITHOUT_POSIX_PROCESS("a pseudo-terminal");
    // At a terminal, where the run would ask; an answer of no would end it with 8.
    ChildOptions child;
    child.input = "n\n";
    child.inputTerminal = true;
    const ChildResult run = RunChild(kCli, Search({"--dry-run"}), child);
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{"Would upgrade 2 devices with " + rack().File() +
                                            " (5000 bytes, SHA-256 " + rack().Digest() + ")",
                                        rack().Target(0) + "  Would be upgraded",
                                        rack().Target(1) + "  Would be upgraded"}));
    // Exactly one request arrived, so the devices listed above come from a real search, which a
    // dry run is allowed to make.
    EXPECT_EQ(m_responders[0]->Requests(), 1);
    const std::vector<size_t> none{0, 0, 0};
    EXPECT_EQ(rack().SessionCounts(none), none);
}

TEST_F(SearchedRack, WithoutYesOffATerminalNothingIsSearchedOrSent) {
    // The dry run is refused as the run would be; the null device, as a scheduled job's input,
    // is no terminal either.
    for (const auto& [options, nullDevice] : {std::pair<std::vector<std::string>, bool>{{}, false},
                                              {{"--dry-run"}, false},
                                              {{}, true}}) {
        SCOPED_TRACE(nullDevice ? "input from the null device" : "input from a pipe");
        ChildOptions child;
        if (nullDevice) {
            child.inputNullDevice = true;
        } else {
            // A yes that does not come from a terminal must not count as consent.
            child.input = "y\n";
        }
        const ChildResult run = RunChild(kCli, Search(options), child);
        SCOPED_TRACE(run);

        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(Contains(run.err, "add --yes"));
    }
    // Not even a search request went out: the refusal comes before the program uses the network.
    EXPECT_EQ(m_responders[0]->Requests(), 0);
    const std::vector<size_t> contacted{0, 0, 0};
    EXPECT_EQ(rack().SessionCounts(contacted), contacted);
}

TEST_F(SearchedRack, AsksAtATerminalAndSendsOnlyOnYes) {
    SKIP_WITHOUT_POSIX_PROCESS("a pseudo-terminal");
    // Ctrl-D (end of input) is no, and what follows the question starts a line of its own.
    for (const auto& [answer, exitStatus, contacted] :
         {std::tuple<std::string, int, std::vector<size_t>>{"n\n", 8, {0, 0, 0}},
          {"\x04", 8, {0, 0, 0}},
          {"y\n", 0, {1, 1, 0}}}) {
        SCOPED_TRACE(answer);
        ChildOptions child;
        child.input = answer;
        child.inputTerminal = true;
        const ChildResult run = RunChild(kCli, Search({}), child);
        SCOPED_TRACE(run);
        EXPECT_EQ(run.exitStatus, exitStatus);
        // The program writes \n; the pseudo-terminal turns it into \r\n.
        EXPECT_TRUE(Contains(run.err, "  " + rack().Target(0) + "\r\n"));
        EXPECT_TRUE(Contains(run.err, "Upgrade these 2 devices? [y/N] "));
        // After "n" and Enter the terminal's echo has ended the line already. The end of input
        // leaves the cursor behind the question, so the line end has to come from the program.
        if (answer == "\x04") {
            EXPECT_TRUE(Contains(run.err, "[y/N] \r\nquarix-cli upgrade: nothing upgraded"));
        }
        // The three answers share one rack and its counts add up, so the yes has to be the last of
        // them.
        EXPECT_EQ(rack().SessionCounts(contacted), contacted);
    }
}

// A point during a single upgrade at which the interrupt arrives, and the line the program must
// end with.
struct SingleInterruptCase {
    const char* name;
    BootBehaviour behaviour;
    size_t imageBytes;
    const char* lastLine;
};

// Read at 200000 bytes a second, 8 << 20 or 8388608 bytes would take about 42 s, so an interrupt
// after half a second falls into the sending. The 5000 bytes have long arrived by then, and as no
// verdict comes the program is sure to be waiting.
const SingleInterruptCase kSingleInterruptCases[] = {
    {"while_sending", ReadingAt(200000), 8 << 20,
     "Interrupted: the device did not receive the whole image"},
    {"while_waiting", Verdict(BootVerdict::NoReply), 5000,
     "Interrupted while waiting for the device's verdict"},
};

class SingleInterrupt : public ::testing::TestWithParam<SingleInterruptCase> {};

TEST_P(SingleInterrupt, ClosesTheConnectionAtOnce) {
    const SingleInterruptCase& c = GetParam();
    DeviceRack rack({c.behaviour}, c.imageBytes, 16384);
    ASSERT_TRUE(rack.Started());
    ChildOptions child;
    child.whileRunning = [&](pid_t pid) {
        // Connected, and (for the verdict wait) the small image has arrived meanwhile.
        if (WaitUntil([&] { return rack.Gauge().Current() == 1; })) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Sent only if the device was seen connected. Otherwise the run goes on without an
            // interrupt, and the check for 130 fails.
            Interrupt(pid);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    // A reply timeout of 100 s lies far beyond the 10 s allowed below, so an end within that time
    // cannot be the timeout.
    const ChildResult run =
        RunChild(kCli, {"upgrade", "--reply-timeout", "100", rack.Target(0), rack.File()}, child);
    SCOPED_TRACE(run);

    // 130 is 128 plus 2, the number of SIGINT, the status shells give for an interrupted command.
    EXPECT_EQ(run.exitStatus, 130);
    // Compares the beginning of the line only; what follows the bracket is left open.
    EXPECT_EQ(LastLine(run.out).rfind(rack.Target(0) + "  " + c.lastLine + " (", 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::vector<size_t> contacted{1};
    // An ASSERT, because front() in the next line needs a session to exist.
    ASSERT_EQ(rack.SessionCounts(contacted), contacted);
    // Tells the two cases apart on the device's side: the small image was received whole, the
    // large one was cut off.
    EXPECT_EQ(rack.Device(0).Sessions().front().imageComplete, c.imageBytes == 5000);
}

INSTANTIATE_TEST_SUITE_P(FleetCli, SingleInterrupt, ::testing::ValuesIn(kSingleInterruptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In a run for many devices an interrupt stops new starts but not the transfer under way, unlike
// the single upgrade above, which drops its connection.
TEST(FleetCli, InterruptLetsTheRunningDeviceFinishAndReportsTheRest) {
    // The first device reads at a limited rate, so that its transfer is still running when the
    // interrupt arrives; the others would be quick if they were started.
    DeviceRack rack({ReadingAt(100000), Answer(0), Answer(0)}, 100000);
    ASSERT_TRUE(rack.Started());
    ChildOptions child;
    child.whileRunning = [&](pid_t pid) {
        // With --parallel 1, one open connection means that the first device is running and the
        // other two are still waiting.
        if (WaitUntil([&] { return rack.Gauge().Current() == 1; })) {
            Interrupt(pid);
        }
    };
    std::vector<std::string> arguments = {"upgrade", "--parallel", "1"};
    for (const std::string& target : rack.Targets()) {
        arguments.push_back(target);
    }
    arguments.push_back(rack.File());
    const ChildResult run = RunChild(kCli, arguments, child);
    SCOPED_TRACE(run);

    // The status is 130 although the one device that ran succeeded: the interrupt outweighs the
    // outcomes.
    EXPECT_EQ(run.exitStatus, 130);
    const std::vector<std::string> lines = Lines(run.out);
    // The heading, three device lines, one line for the two devices not started, and the tally.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], rack.Target(0) + "  " + kSucceeded);
    EXPECT_EQ(lines[2], rack.Target(1) + "  Not started (interrupted)");
    EXPECT_EQ(lines[3], rack.Target(2) + "  Not started (interrupted)");
    EXPECT_EQ(lines[4], "Not started: " + rack.Target(1) + ", " + rack.Target(2));
    EXPECT_EQ(lines[5], "1 of 3 devices upgraded");
    const std::vector<size_t> contacted{1, 0, 0};
    ASSERT_EQ(rack.SessionCounts(contacted), contacted);
    // The device itself confirms that it got the whole image, so its line of success does not rest
    // on the program's word.
    EXPECT_TRUE(rack.Device(0).Sessions().front().imageComplete);
}

} // namespace
