// quarix-cli against a device that takes the image through a small TCP window, as embedded
// network stacks keep it (quarix-devsim --receive-window): what the program reports follows
// what the device took, not what the system's buffers swallowed.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unused_port.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string kCli = QUARIX_CLI;
const std::string kDevsim = QUARIX_DEVSIM;

struct PaceCase {
    const char* name;
    std::vector<std::string> devsimOptions;
    size_t imageBytes;
    std::vector<std::string> cliOptions;
    int exitStatus;
    const char* outcome;
    uint64_t minSent; // bytes_sent
    uint64_t maxSent;
    const char* devsimLogs;

    friend void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }
};

const PaceCase kPaceCases[] = {
    // The device needs 2 s for the image; the verdict wait of 1 s starts once it has it.
    {"slow_device_and_a_short_reply_timeout",
     {"--read-rate", "200000"},
     400000,
     {"--reply-timeout", "1"},
     0,
     "succeeded",
     400000,
     400000,
     "sent verdict status 0"},
    // About what the device had when it reset, not what the system's buffers took.
    {"device_reset_after_100_kB",
     {"--reset-after", "100000"},
     2000000,
     {},
     4,
     "sending_failed",
     100000 - 16384,
     100000 + 65536,
     "resetting the connection after 100000 image bytes"},
};

class DevicePaceCliTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(DevicePaceCliTest, JsonFollowsWhatTheDeviceTook) {
    const PaceCase& c = GetParam();
    TempFolder folder;
    folder.WriteFile("fw.bin", c.imageBytes);
    const std::string port = std::to_string(UnusedPort());
    std::vector<std::string> devsimArguments = {"--port", port, "--no-discovery",
                                                "--receive-window", "16384"};
    devsimArguments.insert(devsimArguments.end(), c.devsimOptions.begin(), c.devsimOptions.end());
    BackgroundChild devsim(kDevsim, devsimArguments);
    ASSERT_TRUE(devsim.WaitForText("ready\n", 10000)) << devsim;

    std::vector<std::string> arguments = {"upgrade", "--json", "--port", port};
    arguments.insert(arguments.end(), c.cliOptions.begin(), c.cliOptions.end());
    arguments.insert(arguments.end(), {"127.0.0.1", folder.PathOf("fw.bin")});
    const ChildResult upgrade = RunChild(kCli, arguments);
    SCOPED_TRACE(upgrade);

    EXPECT_EQ(upgrade.exitStatus, c.exitStatus);
    const nlohmann::json report = nlohmann::json::parse(upgrade.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << upgrade.out;
    EXPECT_EQ(report.value("outcome", ""), c.outcome);
    EXPECT_EQ(report["file_bytes"], c.imageBytes);
    ASSERT_TRUE(report["bytes_sent"].is_number_unsigned());
    EXPECT_GE(report["bytes_sent"].get<uint64_t>(), c.minSent);
    EXPECT_LE(report["bytes_sent"].get<uint64_t>(), c.maxSent);
    EXPECT_TRUE(devsim.WaitForText(c.devsimLogs, 5000)) << devsim;
}

INSTANTIATE_TEST_SUITE_P(Cli, DevicePaceCliTest, ::testing::ValuesIn(kPaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
