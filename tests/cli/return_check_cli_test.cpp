// quarix-cli upgrade --wait-return end to end: quarix-devsim devices on 127.0.0.x restart after
// their success verdict, or never answer again, and the command line is judged by its lines,
// its JSON, its journal, its exit status and by what the devices logged.
#include "protocol/discovery.h"
#include "tests/cli/cli_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kDidNotReturn = "The device took the image but did not answer again";

std::vector<std::string> Words(const std::string& line) {
    std::istringstream words(line);
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Simulated devices on first (127.0.0.2 unless told) and on, boot service on port 9500, as
// quarix-devsim's options make them.
class Devices : public BackgroundChild {
public:
    explicit Devices(const std::string& options, const std::string& first = "127.0.0.2")
        : BackgroundChild(QUARIX_DEVSIM, Words("--address " + first + " --port 9500 " + options)) {}
    ~Devices() { Stop(SIGTERM, 5000); }

    bool Ready() { return WaitForText("ready\n", 5000); }
    // The connections the device at address took that carried an image header.
    size_t Connections(const std::string& address) const {
        return Occurrences(Err(), address + ":9500: header: image of");
    }
    // Discovery requests heard so far (each is heard once by the whole process).
    size_t Queries() const { return Occurrences(Err(), "discovery: request from"); }
};

nlohmann::json DeviceOf(const nlohmann::json& report, const std::string& address) {
    for (const nlohmann::json& device : report["devices"]) {
        if (device["address"] == address) {
            return device;
        }
    }
    return {};
}

// The journal's lines that end an exchange, parsed: not those written as one starts.
std::vector<nlohmann::json> FinalLines(const std::string& journal) {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : Lines(Contents(journal))) {
        nlohmann::json entry = nlohmann::json::parse(line);
        if (entry["outcome"] != "started") {
            lines.push_back(std::move(entry));
        }
    }
    return lines;
}

class ReturnCheck : public ::testing::Test {
protected:
    void SetUp() override { m_folder.WriteFile("fw.bin", 20000); }
    std::string File() const { return m_folder.PathOf("fw.bin"); }
    const TempFolder& Folder() const { return m_folder; }

private:
    TempFolder m_folder;
};

// A device that restarts for 3 s is seen again within one query interval of its return, with
// one connection to its boot service only; without --wait-return no query goes out.
TEST_F(ReturnCheck, ADeviceThatRestartsIsSeenAgainAfterItsRestart) {
    Devices devices("--restart-seconds 3");
    ASSERT_TRUE(devices.Ready()) << devices;

    const ChildResult run =
        RunChild(kCli, Upgrade({"--wait-return", "10", "--json"}, {"127.0.0.2"}, File()));
    SCOPED_TRACE(run);
    ASSERT_EQ(run.exitStatus, 0);
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["outcome"], "succeeded");
    ASSERT_TRUE(report.contains("returned_after"));
    EXPECT_GE(report["returned_after"].get<double>(), 2.5);
    EXPECT_LE(report["returned_after"].get<double>(), 4.0);
    EXPECT_FALSE(report.contains("detail"));
    EXPECT_EQ(devices.Connections("127.0.0.2"), 1u) << devices;
    const size_t queries = devices.Queries();
    EXPECT_GE(queries, 1u) << devices;

    ASSERT_TRUE(devices.WaitForText("127.0.0.2:9500: answering again", 5000)) << devices;
    const ChildResult plain = RunChild(kCli, Upgrade({}, {"127.0.0.2"}, File()));
    EXPECT_EQ(plain.exitStatus, 0) << plain;
    EXPECT_EQ(LastLine(plain.out), "127.0.0.2:9500  " + kSucceeded) << plain;
    EXPECT_FALSE(Contains(plain.out, "Waiting up to")) << plain;
    // Past the first request's time of a return check: none was sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(devices.Queries(), queries) << devices;
}

// A device that never answers again ends did_not_return once its limit passed, and holds no
// other device behind it; alone, it is the single upgrade's exit status 10.
TEST_F(ReturnCheck, ADeviceThatNeverAnswersAgainFailsAtItsLimitAndHoldsNoOther) {
    Devices devices("--devices 3 --restart-seconds 1 --behaviour 127.0.0.2=no-return");
    ASSERT_TRUE(devices.Ready()) << devices;

    const auto start = Clock::now();
    const ChildResult run =
        RunChild(kCli, Upgrade({"--wait-return", "4", "--parallel", "1"},
                               {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, File()));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    SCOPED_TRACE(run);
    EXPECT_EQ(run.exitStatus, 7);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 6u);
    // The others started after its verdict and ended before its limit.
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex("127\\.0\\.0\\.[34]:9500  " +
                             std::regex_replace(kSucceeded, std::regex("\\."), "\\.") +
                             " \\(answering again after [1-4] s\\)")))
        << lines[1];
    EXPECT_TRUE(Contains(lines[2], kSucceeded + " (answering again after ")) << lines[2];
    EXPECT_EQ(lines[3], "127.0.0.2:9500  " + kDidNotReturn + " (no answer within 4 s)");
    EXPECT_EQ(lines[4], kDidNotReturn + ": 127.0.0.2:9500");
    EXPECT_EQ(lines[5], "2 of 3 devices upgraded");
    // Its limit, plus a query interval and the exchanges.
    EXPECT_GE(seconds, 4.0);
    EXPECT_LT(seconds, 7.0);
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        EXPECT_EQ(devices.Connections(address), 1u) << address << "\n" << devices;
    }

    Devices never("--no-return", "127.0.0.9");
    ASSERT_TRUE(never.Ready()) << never;
    const ChildResult lost =
        RunChild(kCli, Upgrade({"--wait-return", "2", "--json"}, {"127.0.0.9"}, File()));
    SCOPED_TRACE(lost);
    EXPECT_EQ(lost.exitStatus, 10);
    const nlohmann::json report = nlohmann::json::parse(lost.out);
    EXPECT_EQ(report["outcome"], "did_not_return");
    EXPECT_EQ(report["status_text"], kDidNotReturn);
    EXPECT_EQ(report["detail"], "no answer within 2 s");
    EXPECT_EQ(report["status"], 0);
    EXPECT_FALSE(report.contains("returned_after"));
}

// No other device is contacted before the canary answered again; one that never does stops
// the rest.
TEST_F(ReturnCheck, ACanaryThatDoesNotAnswerAgainStopsTheRest) {
    Devices devices("--devices 3 --restart-seconds 1 --behaviour 127.0.0.2=no-return");
    ASSERT_TRUE(devices.Ready()) << devices;

    const ChildResult run =
        RunChild(kCli, Upgrade({"--wait-return", "3", "--canary", "1", "--json"},
                               {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, File()));
    SCOPED_TRACE(run);
    EXPECT_EQ(run.exitStatus, 7);
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(DeviceOf(report, "127.0.0.2")["outcome"], "did_not_return");
    for (const char* address : {"127.0.0.3", "127.0.0.4"}) {
        EXPECT_EQ(DeviceOf(report, address)["outcome"], "not_started") << address;
        EXPECT_EQ(DeviceOf(report, address)["detail"], "the canary 127.0.0.2:9500 did not succeed")
            << address;
        EXPECT_EQ(devices.Connections(address), 0u) << address << "\n" << devices;
    }

    // A canary that answers again lets the others start.
    Devices back("--devices 2 --restart-seconds 1", "127.0.0.12");
    ASSERT_TRUE(back.Ready()) << back;
    const ChildResult passed = RunChild(
        kCli, Upgrade({"--wait-return", "5", "--canary", "1", "--max-failures", "1", "--json"},
                      {"127.0.0.12", "127.0.0.13"}, File()));
    SCOPED_TRACE(passed);
    EXPECT_EQ(passed.exitStatus, 0);
    EXPECT_EQ(nlohmann::json::parse(passed.out)["succeeded"], 2);
}

// A restarting device holds no worker: 8 devices two at a time, each restarting for 4 s, take
// little more than one restart, not the 16 s that held workers would; one query stream serves
// them all. The live panel shows them restarting.
TEST_F(ReturnCheck, RestartingDevicesHoldNoWorker) {
    Devices devices("--devices 8 --restart-seconds 4");
    ASSERT_TRUE(devices.Ready()) << devices;
    std::vector<std::string> targets;
    for (int i = 2; i < 10; ++i) {
        targets.push_back("127.0.0." + std::to_string(i));
    }

    // The panel where a pseudo-terminal can show it (a POSIX process's alone).
    const bool panel = HasPosixProcesses();
    const auto start = Clock::now();
    const ChildResult run = RunChild(
        kCli, Upgrade({"--wait-return", "30", "--parallel", "2", "--json"}, targets, File()),
        panel);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    SCOPED_TRACE(run);
    EXPECT_EQ(run.exitStatus, 0);
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["succeeded"], 8);
    for (const nlohmann::json& device : report["devices"]) {
        EXPECT_GE(device["returned_after"].get<double>(), 3.5) << device;
        EXPECT_LE(device["returned_after"].get<double>(), 6.5) << device;
    }
    EXPECT_LT(seconds, 10.0);
    if (panel) {
        EXPECT_TRUE(std::regex_search(
            run.err, std::regex("  127\\.0\\.0\\.[2-9]:9500 +Restarting \\([0-9] s\\)")));
        EXPECT_TRUE(std::regex_search(
            run.err, std::regex(" devices done, [0-2] running, [1-8] restarting")));
    }
    // About one request each 2 s, whatever the number of devices.
    EXPECT_LE(devices.Queries(), static_cast<size_t>(seconds / 2) + 1) << devices;
}

// A device's journal line is written once its outcome is final; --resume contacts a
// did_not_return device again, and the dry run says why.
TEST_F(ReturnCheck, TheJournalHasTheFinalOutcomeAndResumeContactsTheDeviceAgain) {
    Devices devices("--restart-seconds 4");
    ASSERT_TRUE(devices.Ready()) << devices;
    const std::string journal = Folder().PathOf("journal.jsonl");

    const ChildResult first = RunChild(
        kCli, Upgrade({"--wait-return", "1", "--journal", journal}, {"127.0.0.2"}, File()));
    SCOPED_TRACE(first);
    EXPECT_EQ(first.exitStatus, 10);
    std::vector<nlohmann::json> lines = FinalLines(journal);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["outcome"], "did_not_return");
    EXPECT_EQ(lines[0]["status"], 0);
    EXPECT_FALSE(lines[0].contains("returned_after"));

    const ChildResult dry = RunChild(kCli, Upgrade({"--journal", journal, "--resume", "--dry-run"},
                                                   {"127.0.0.2", "127.0.0.3"}, File()));
    SCOPED_TRACE(dry);
    EXPECT_EQ(dry.exitStatus, 0);
    EXPECT_TRUE(Contains(dry.out, "127.0.0.2:9500  Would be upgraded (its latest journal line: "
                                  "did_not_return)\n"));
    EXPECT_TRUE(Contains(dry.out, "127.0.0.3:9500  Would be upgraded\n"));

    ASSERT_TRUE(devices.WaitForText("127.0.0.2:9500: answering again", 6000)) << devices;
    const ChildResult resumed =
        RunChild(kCli, Upgrade({"--wait-return", "10", "--journal", journal, "--resume"},
                               {"127.0.0.2"}, File()));
    SCOPED_TRACE(resumed);
    EXPECT_EQ(resumed.exitStatus, 0);
    EXPECT_EQ(devices.Connections("127.0.0.2"), 2u) << devices;
    lines = FinalLines(journal);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["outcome"], "succeeded");
    EXPECT_GE(lines[1]["returned_after"].get<double>(), 3.0);
}

struct InterruptCase {
    const char* name;
    std::vector<std::string> targets;
    size_t restarting; // when the second interrupt comes
};

// One at a time, each taking its image in about 1 s: the first interrupt comes while the second
// device takes its image, which it may finish.
const InterruptCase kInterruptCases[] = {
    {"single", {"127.0.0.2"}, 1},
    {"fleet", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, 2},
};

class ReturnInterrupts : public ReturnCheck, public ::testing::WithParamInterface<InterruptCase> {};

// The first interrupt keeps waiting for the devices that took the image and starts no further
// one; the second ends the waits: those devices succeeded without being seen again.
TEST_P(ReturnInterrupts, TheFirstKeepsWaitingAndTheSecondEndsTheWaits) {
    Devices devices("--devices 3 --restart-seconds 60 --read-rate 20000");
    ASSERT_TRUE(devices.Ready()) << devices;
    const std::vector<std::string>& targets = GetParam().targets;
    const size_t restarting = GetParam().restarting;
    ChildOptions child;
    bool kept = false;
    child.whileRunning = [&](pid_t pid) {
        // The device goes quiet before its verdict leaves: the run has that verdict once it
        // closed the connection.
        devices.WaitForText("127.0.0.2:9500: connection closed", 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Interrupt(pid);
        // Still waiting a while later, with no further device contacted.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        kept = IsRunning(pid);
        Interrupt(pid);
    };

    std::vector<std::string> arguments = {"upgrade", "--wait-return", "60", "--parallel", "1"};
    arguments.insert(arguments.end(), targets.begin(), targets.end());
    arguments.push_back(File());
    const auto start = Clock::now();
    const ChildResult run = RunChild(kCli, arguments, child);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    SCOPED_TRACE(run);
    EXPECT_TRUE(kept);
    EXPECT_EQ(run.exitStatus, 130);
    EXPECT_LT(seconds, 12.0);
    for (size_t i = 0; i < restarting; ++i) {
        EXPECT_TRUE(Contains(run.out, targets[i] + ":9500  " + kSucceeded +
                                          " (not waited for: interrupted)\n"))
            << targets[i];
    }
    if (targets.size() > restarting) {
        EXPECT_TRUE(Contains(run.out, "127.0.0.4:9500  Not started (interrupted)\n"));
        EXPECT_EQ(devices.Connections("127.0.0.4"), 0u) << devices;
        EXPECT_TRUE(Contains(run.out, "\n2 of 3 devices upgraded\n"));
        EXPECT_TRUE(Contains(run.err, "Stopping: 1 running will finish, 1 restarting are waited "
                                      "for, no further device starts (Ctrl-C again cuts them and "
                                      "ends the waits); 0 of 3 upgraded; "));
    } else {
        EXPECT_TRUE(Contains(run.err, "still waiting for it to answer again"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, ReturnInterrupts, ::testing::ValuesIn(kInterruptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// While a run waits for its devices behind a local address, a search of the operator there is
// told that the port is taken, and why; once the run ended it works again.
TEST_F(ReturnCheck, ASearchMeanwhileIsToldWhyItCannotBeMade) {
    Devices devices("--restart-seconds 3");
    ASSERT_TRUE(devices.Ready()) << devices;
    ChildResult search;
    ChildOptions child;
    child.whileRunning = [&](pid_t) {
        devices.WaitForText("restarting for 3 s", 5000);
        // Once the return check's first request went out, it holds the port.
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        search = RunChild(kCli, {"search", "--quiet-ms", "200", "127.0.0.1"});
    };
    const ChildResult run =
        RunChild(kCli, Upgrade({"--wait-return", "10"}, {"127.0.0.2"}, File()), child);
    SCOPED_TRACE(run);
    SCOPED_TRACE(search);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(search.exitStatus, 3);
    EXPECT_TRUE(Contains(search.err, "an upgrade waiting for its devices to answer again"));

    const ChildResult after = RunChild(kCli, {"search", "--quiet-ms", "200", "127.0.0.1"});
    EXPECT_EQ(after.exitStatus, 0) << after;
    EXPECT_TRUE(Contains(after.out, "127.0.0.2")) << after;
}

} // namespace
