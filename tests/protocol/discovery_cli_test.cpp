// quarix-cli search and interfaces, and quarix-devsim's discovery options, end to end on
// 127.0.0.x as a technician's script would use them.
#include "discovery.h"
#include "discovery_responder.h"
#include "multicast.h"
#include "socket_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The status stays -1 when the program could not be started or did not exit normally, so it can
// match none of the exit codes the tests expect (0, 2 or 3).
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string; DevsimProcess::WaitReady relies on this
// while the log does not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// popen carries standard output alone, so standard error goes to a file named after this process.
// The name is the same on each call: runs within one process must follow one another. The shell
// parses the arguments.
ProgramRun RunProgram(const std::string& arguments) {
    const std::string errPath =
        ::testing::TempDir() + "discovery_cli_err_" + std::to_string(getpid()) + ".txt";
    ProgramRun run;
    std::FILE* pipe = popen((arguments + " 2>" + errPath).c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t got = 0;
    // Everything is read before pclose, which closes the pipe: output still unread by then would
    // be lost.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code: a program that exits with 2 gives 512 on
    // Linux, from which WEXITSTATUS takes the 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose has waited for the command, so that its messages are complete.
    run.err = ReadFile(errPath);
    std::remove(errPath.c_str());
    return run;
}

// The program's path is joined to the space at compile time, so QUARIX_CLI has to expand to a
// string literal.
ProgramRun Cli(const std::string& arguments) {
    return RunProgram(QUARIX_CLI " " + arguments);
}

class DiscoveryCli : public ::testing::Test {
protected:
    void SetUp() override { StartSocketLibrary(); }
    void TearDown() override {
        // The responders are destroyed while the socket library they use is still running.
        m_devices.clear();
        StopSocketLibrary();
    }

    // A device that does not start is a fatal failure, but the assertion returns only from this
    // helper: the calling test goes on without the device.
    void AddDevice(const std::string& address, int32_t port, int delayMs,
                   std::optional<std::string> text = std::nullopt) {
        DiscoveryResponderOptions options;
        options.firstAddress = address;
        options.bootPorts = {port};
        options.answerDelayMs = delayMs;
        options.reportAddress = std::move(text);
        m_devices.push_back(std::make_unique<DiscoveryResponder>(options));
        ASSERT_TRUE(m_devices.back()->Start());
    }

private:
    std::vector<std::unique_ptr<DiscoveryResponder>> m_devices;
};

// Splits the text output into its rows of whitespace-separated fields.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
    // Any run of whitespace separates fields, so the column widths do not matter, but a heading of
    // two words counts as two fields. An empty line gives an empty row.
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        std::string field;
        while (fields >> field) {
            row.push_back(field);
        }
        rows.push_back(row);
    }
    return rows;
}

// The delays of 150, 0 and 300 ms make the arrival order differ from both the start order and the
// address order. Port 70000 does not fit in 16 bits, so its row also shows that the port is
// printed uncut.
TEST_F(DiscoveryCli, ListsRowsInArrivalOrder) {
    AddDevice("127.0.0.2", 9502, 150);
    AddDevice("127.0.0.3", 70000, 0);
    AddDevice("127.0.0.4", 9504, 300);
    const ProgramRun run = Cli("search --quiet-ms 500 127.0.0.1");
    EXPECT_EQ(0, run.status) << run.err;
    const std::vector<std::vector<std::string>> expected = {
        {"Sequence", "IP", "Address", "Port"},
        {"1", "127.0.0.3", "70000"},
        {"2", "127.0.0.2", "9502"},
        {"3", "127.0.0.4", "9504"},
    };
    EXPECT_EQ(expected, Rows(run.out));
}

TEST_F(DiscoveryCli, JsonArrayOfRows) {
    AddDevice("127.0.0.2", 9502, 100);
    // Added second but answering at once, this device gets sequence 1. Its text holds quotes, an
    // escape character and the byte 0xFF, which is never valid in UTF-8.
    AddDevice("127.0.0.3", 9503, 0, "boot \"7\"\x1b[2J\xff");
    const ProgramRun run = Cli("search --json --quiet-ms 400 127.0.0.1");
    EXPECT_EQ(0, run.status) << run.err;
    // The device's own text arrives unfiltered; JSON escapes what would steer a terminal
    // and replaces bytes that are not UTF-8 by U+FFFD.
    EXPECT_EQ(
        "[{\"sequence\":1,\"address\":\"boot \\\"7\\\"\\u001b[2J\xEF\xBF\xBD\",\"port\":9503},"
        "{\"sequence\":2,\"address\":\"127.0.0.2\",\"port\":9502}]\n",
        run.out);
}

// An empty result still exits with 0. In text form standard output stays empty, without even the
// heading, and the note goes to standard error; with --json a script still gets a valid, empty
// array.
TEST_F(DiscoveryCli, NoDeviceIsNoError) {
    const ProgramRun text = Cli("search --quiet-ms 200 127.0.0.1");
    EXPECT_EQ(0, text.status);
    EXPECT_EQ("", text.out);
    EXPECT_NE(std::string::npos, text.err.find("no device answered through 127.0.0.1"));
    const ProgramRun json = Cli("search --json --quiet-ms 200 127.0.0.1");
    EXPECT_EQ(0, json.status);
    EXPECT_EQ("[]\n", json.out);
}

// The reply port is held by the test while the program runs, so the search cannot bind it. The
// status differs from that of a usage error, and the message has to name the address, the port and
// the cause.
TEST_F(DiscoveryCli, PortInUseExitsWithThree) {
    const int taken =
        OpenMulticastSocket("127.0.0.1", DISCOVERY_REPLY_PORT, inet_addr(DISCOVERY_GROUP), 0);
    ASSERT_GT(taken, 0);
    const ProgramRun run = Cli("search --quiet-ms 200 127.0.0.1");
    closesocket(taken);
    EXPECT_EQ(3, run.status);
    EXPECT_NE(std::string::npos, run.err.find("127.0.0.1"));
    EXPECT_NE(std::string::npos, run.err.find("54361"));
    EXPECT_NE(std::string::npos, run.err.find("in use"));
}

TEST_F(DiscoveryCli, UsageErrorsExitWithTwo) {
    // These cover a missing address, an option without its value, a negative number, a number with
    // a unit, an unknown option and surplus arguments. Standard output must stay empty, so that a
    // script never takes the message for results.
    for (const char* arguments : {"search", "search --quiet-ms", "search --quiet-ms -5 127.0.0.1",
                                  "search --quiet-ms 2s 127.0.0.1", "search --fast 127.0.0.1",
                                  "search 127.0.0.1 127.0.0.2", "interfaces extra"}) {
        const ProgramRun run = Cli(arguments);
        EXPECT_EQ(2, run.status) << arguments;
        EXPECT_EQ("", run.out) << arguments;
        EXPECT_NE(std::string::npos, run.err.find("Run with --help for more information.\n"))
            << arguments;
    }
}

TEST_F(DiscoveryCli, InterfacesListsLoopbackLast) {
    const ProgramRun run = Cli("interfaces");
    EXPECT_EQ(0, run.status);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ('\n', run.out.back());
    EXPECT_EQ("127.0.0.1\n", run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1));
}

// quarix-devsim as a demo runs it: several devices, each reporting its own boot port.
class DevsimProcess {
public:
    explicit DevsimProcess(const std::string& arguments) {
        m_log = ::testing::TempDir() + "discovery_devsim_" + std::to_string(getpid()) + ".log";
        m_pid = fork();
        if (m_pid == 0) {
            // With exec the simulator replaces the shell and keeps its process id, so the SIGTERM
            // sent to m_pid reaches the simulator itself.
            const std::string command = "exec " QUARIX_DEVSIM " " + arguments + " 2>" + m_log;
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves without running the exit handlers or
            // flushing the stdio buffers that the child copied from the test process.
            _exit(127);
        }
    }
    ~DevsimProcess() {
        // After a failed fork m_pid is -1, and kill(-1, ...) would signal every process this user
        // may signal. Waiting afterwards reaps the child and ensures that it has ended before the
        // next test starts.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::remove(m_log.c_str());
    }
    // Polls the log up to 100 times, 50 ms apart, so it gives up after about 5 s. A simulator that
    // ended early is noticed only by that timeout.
    bool WaitReady() const {
        for (int i = 0; i < 100; ++i) {
            if (Log().find("ready\n") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Log() const { return ReadFile(m_log); }

private:
    pid_t m_pid = -1;
    std::string m_log;
};

TEST(DiscoveryDevsim, DevicesAnswerWithTheirBootPorts) {
    DevsimProcess devsim("--address 127.0.0.2 --devices 3 --port 9701 --answer-jitter 20");
    ASSERT_TRUE(devsim.WaitReady()) << devsim.Log();
    // Jitter leaves the order of the answers open, so they are compared as a multiset, in which a
    // device listed twice would still show.
    std::multiset<std::string> addresses;
    const int found = CollectDeviceReplies("127.0.0.1", 400, [&](const DeviceRecord& record) {
        EXPECT_EQ(9701, record.port);
        addresses.insert(record.address);
    });
    EXPECT_EQ(3, found);
    EXPECT_EQ((std::multiset<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.4"}), addresses);
    EXPECT_NE(std::string::npos, devsim.Log().find("request from 127.0.0.1:54361"));
}

TEST(DiscoveryDevsim, ReportedTextPortAndFaults) {
    DevsimProcess good("--address 127.0.0.2 --report-address dev.example --report-port 123 "
                       "--reply-to group --answer twice --port 9702");
    DevsimProcess bad("--address 127.0.0.3 --answer no-terminator --port 9703");
    ASSERT_TRUE(good.WaitReady()) << good.Log();
    ASSERT_TRUE(bad.WaitReady()) << bad.Log();
    std::vector<std::string> rows;
    // Both rows come from the first simulator, whose device answers twice: repeated replies are
    // not merged. The reported port 123 is listed instead of 9702, and the reply without a
    // terminator adds no row.
    EXPECT_EQ(2, CollectDeviceReplies("127.0.0.1", 400, [&](const DeviceRecord& record) {
                  rows.push_back(std::string(record.address) + ":" + std::to_string(record.port));
              }));
    EXPECT_EQ((std::vector<std::string>{"dev.example:123", "dev.example:123"}), rows);
}

// RunProgram returns only when the program has ended, so these options must be refused before the
// simulator starts to serve.
TEST(DiscoveryDevsim, BadDiscoveryOptionsAreUsageErrors) {
    for (const char* arguments :
         {"--answer sometimes", "--reply-to everyone", "--answer-delay -1", "--report-port 1x"}) {
        EXPECT_EQ(2, RunProgram(std::string(QUARIX_DEVSIM " ") + arguments).status) << arguments;
    }
}

} // namespace
