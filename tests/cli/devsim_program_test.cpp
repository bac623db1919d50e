// The quarix-devsim program as demos and scripts use it: several devices on consecutive
// loopback addresses, upgraded with quarix-cli, stopped cleanly by a signal.
#include "child_process.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>

namespace {

const std::string kCli = QUARIX_CLI;
const std::string kDevsim = QUARIX_DEVSIM;

// The port the device at address reported in its "listening" line, or "".
std::string ListeningPort(const std::string& log, const std::string& address) {
    std::smatch match;
    const std::regex line("devsim " + std::regex_replace(address, std::regex("\\."), "\\.") +
                          ":([0-9]+): boot service listening");
    return std::regex_search(log, match, line) ? match[1].str() : "";
}

TEST(DevsimProgram, ServesEachDeviceAndStopsOnSignal) {
    for (const int signal : {SIGTERM, SIGINT}) {
        TempFolder folder;
        const std::string digest = folder.WriteFile("fw.bin", 20000);
        BackgroundChild devsim(kDevsim, {"--address", "127.0.0.2", "--devices", "3", "--port", "0",
                                         "--no-discovery", "--store", folder.PathOf("got")});
        ASSERT_TRUE(devsim.WaitForText("ready\n", 10000)) << devsim;

        for (const std::string address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
            const std::string port = ListeningPort(devsim.Err(), address);
            ASSERT_FALSE(port.empty()) << devsim;
            const ChildResult upgrade =
                RunChild(kCli, {"upgrade", "--port", port, address, folder.PathOf("fw.bin")});
            EXPECT_EQ(upgrade.exitStatus, 0) << address << "\n" << upgrade;
            EXPECT_TRUE(devsim.WaitForText(address + ":" + port + ": connection closed", 5000))
                << devsim;
        }

        EXPECT_EQ(devsim.Stop(signal, 5000), 0) << devsim;
        const std::string log = devsim.Err();
        EXPECT_NE(log.find("stopping"), std::string::npos) << devsim;
        EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(folder.Path() / "got"), {},
                                [](const auto&) { return true; }),
                  3);
        const std::string logged = "image complete: 20000 bytes, sha256 " + digest;
        size_t count = 0;
        for (size_t at = log.find(logged); at != std::string::npos; at = log.find(logged, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 3u) << devsim;
    }
}

TEST(DevsimProgram, BadOptionsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "65536"},      {"--port"},
        {"--devices", "0"},       {"--reject", "0"},
        {"--address", "nowhere"}, {"--read-rate", "fast"},
        {"--frobnicate"},
    };
    for (const auto& arguments : cases) {
        const ChildResult result = RunChild(kDevsim, arguments);
        SCOPED_TRACE(result);
        EXPECT_EQ(result.exitStatus, 2) << arguments[0];
        EXPECT_NE(result.err.find("quarix-devsim:"), std::string::npos);
    }
}

} // namespace
