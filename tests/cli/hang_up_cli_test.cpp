// quarix-cli upgrade under the signals a field operator's session sends: a hang-up (the
// terminal or the SSH session went away) stops a fleet as a first interrupt does and never
// cuts a transfer; only a user's interrupt after it does. The first interrupt says what
// happens now.
#include "tests/support/child_process.h"
#include "tests/support/device_rack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kCli = QUARIX_CLI;
const std::string kSucceeded =
    "The upgrade procedure has succeeded and the device is restarting...";
// Cut while sending or while waiting for the verdict, as far as the PC's buffers took it.
const std::string kCut = "Interrupted";
// With the tally at the first interrupt, while device 0 of 3 is in its exchange.
const std::string kStopping = "Stopping: 1 running will finish, no further device starts (Ctrl-C "
                              "again cuts them); 0 of 3 upgraded";

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Once the first device is connected, each signal in turn, apart enough that none merges
// with the one before.
std::function<void(pid_t)> Sending(DeviceRack& rack, std::vector<int> signals) {
    return [&rack, signals](pid_t pid) {
        if (!WaitUntil([&] { return rack.Gauge().Current() == 1; })) {
            return;
        }
        for (const int signal : signals) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(pid, signal);
        }
    };
}

struct FleetSignalCase {
    const char* name;
    std::vector<int> signals;
    bool terminal;                // stderr a terminal, with the panel
    const std::string* firstLine; // the first device's line starts so
};

const FleetSignalCase kFleetSignalCases[] = {
    {"hang_up", {SIGHUP}, false, &kSucceeded},
    {"repeated_hang_up", {SIGHUP, SIGHUP, SIGHUP}, false, &kSucceeded},
    {"hang_up_after_interrupt", {SIGINT, SIGHUP}, false, &kSucceeded},
    {"interrupt_after_hang_up", {SIGHUP, SIGINT}, false, &kCut},
    {"interrupt_on_terminal", {SIGTERM}, true, &kSucceeded},
};

class FleetSignals : public ::testing::TestWithParam<FleetSignalCase> {};

TEST_P(FleetSignals, StartNoFurtherDeviceAndCutOnlyOnASecondInterrupt) {
    const FleetSignalCase& c = GetParam();
    DeviceRack rack({ReadingAt(100000), Answer(0), Answer(0)}, 100000, 16384);
    ASSERT_TRUE(rack.Started());
    std::vector<std::string> arguments = {"upgrade", "--parallel", "1"};
    for (const std::string& target : rack.Targets()) {
        arguments.push_back(target);
    }
    arguments.push_back(rack.File());
    ChildOptions child;
    child.stderrTerminal = c.terminal;
    child.whileRunning = Sending(rack, c.signals);

    const ChildResult run = RunChild(kCli, arguments, child);
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 130);
    EXPECT_NE(run.out.find("\n" + rack.Target(0) + "  " + *c.firstLine), std::string::npos);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_NE(run.out.find("\n" + rack.Target(i) + "  Not started"), std::string::npos);
    }
    EXPECT_EQ(LastLine(run.out),
              c.firstLine == &kSucceeded ? "1 of 3 devices upgraded" : "0 of 3 devices upgraded");
    if (c.terminal) {
        EXPECT_NE(run.err.find(kStopping), std::string::npos);
    } else {
        EXPECT_EQ(Occurrences(run.err, kStopping + "; "), 1u);
    }
    const std::vector<size_t> contacted{1, 0, 0};
    ASSERT_EQ(rack.SessionCounts(contacted), contacted);
    EXPECT_EQ(rack.Device(0).Sessions().front().imageComplete, c.firstLine == &kSucceeded);
}

INSTANTIATE_TEST_SUITE_P(Cli, FleetSignals, ::testing::ValuesIn(kFleetSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HangUp, LetsASingleUpgradeGoOnToItsVerdict) {
    DeviceRack rack({ReadingAt(200000)}, 200000, 16384);
    ASSERT_TRUE(rack.Started());
    ChildOptions child;
    child.whileRunning = Sending(rack, {SIGHUP, SIGHUP});

    const ChildResult run = RunChild(kCli, {"upgrade", rack.Target(0), rack.File()}, child);
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(LastLine(run.out), rack.Target(0) + "  " + kSucceeded);
    const std::vector<size_t> contacted{1};
    ASSERT_EQ(rack.SessionCounts(contacted), contacted);
    EXPECT_TRUE(rack.Device(0).Sessions().front().imageComplete);
}

} // namespace
