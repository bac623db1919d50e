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
    const struct {
        std::vector<std::string> arguments;
        const char* line;
    } cases[] = {
        {{"--port", "65536"}, "--port: '65536' is not a whole number from 0 to 65535"},
        {{"--port"}, "--port: 1 required P missing"},
        {{"--devices", "0"}, "--devices: '0' is not a whole number from 1 to 1024"},
        {{"--devices", " 2"}, "--devices: ' 2' is not a whole number from 1 to 1024"},
        {{"--reject", "0"}, "--reject: '0' is not a whole number from 1 to 4294967295"},
        {{"--address", "nowhere"}, "--address: 'nowhere' is not a dotted IPv4 address"},
        {{"--read-rate", "fast"}, "--read-rate: 'fast' is not a whole number from 1 to 2147483647"},
        {{"--store", ""}, "--store: the value is empty"},
        {{"--frobnicate"}, "The following argument was not expected: --frobnicate"},
    };
    for (const auto& c : cases) {
        const ChildResult result = RunChild(kDevsim, c.arguments);
        SCOPED_TRACE(result);
        EXPECT_EQ(result.exitStatus, 2) << c.line;
        EXPECT_EQ(result.err, "quarix-devsim: " + std::string(c.line) +
                                  "\nRun with --help for more information.\n");
    }
}

TEST(DevsimProgram, HelpListsEveryOptionWithItsDefault) {
    const ChildResult help = RunChild(kDevsim, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* line : {"  --address A=127.0.0.1", "  --port P=9500", "  --devices N=1",
                             "  --reply-delay MS=0", "  --answer KIND", "  --no-discovery"}) {
        EXPECT_NE(help.out.find(std::string("\n") + line), std::string::npos) << line << "\n"
                                                                              << help.out;
    }
}

} // namespace
