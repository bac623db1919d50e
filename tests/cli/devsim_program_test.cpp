// The quarix-devsim program as demos and scripts use it: several devices on consecutive
// loopback addresses, each with its own behaviour, upgraded with quarix-cli, stopped cleanly
// by a signal.
#include "net/socket_api.h"
#include "net/socket_utils.h"
#include "protocol/upgrade.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>

namespace {

// Runs the simulator as a child process and judges it by its log, its exit status and what it
// stored. The tests that need live devices share one path: start with port 0, wait for "ready",
// take a device's real port from the log with ListeningPort, reach that port with kCli or a plain
// socket, then stop the child with a signal. The wait has to come before the lookup, which sees no
// more than what has been logged by then. The other tests let the program run to its end and
// compare its usage errors, help and version text.
const std::string kCli = QUARIX_CLI;
const std::string kDevsim = QUARIX_DEVSIM;

// The port the device at address reported in its "listening" line, or "".
std::string ListeningPort(const std::string& log, const std::string& address) {
    std::smatch match;
    const std::regex line("devsim " + std::regex_replace(address, std::regex("\\."), "\\.") +
                          ":([0-9]+): boot service listening");
    // The first listening line for the address wins. The digits are copied out because match holds
    // iterators into log, not text of its own.
    return std::regex_search(log, match, line) ? match[1].str() : "";
}

// Makes one full pass per signal with a new folder and a new process, so the file and log counts
// of the second pass do not include the first.
TEST(DevsimProgram, ServesEachDeviceAndStopsOnSignal) {
    SKIP_WITHOUT_POSIX_PROCESS("a signal sent by number");
    for (const int signal : {SIGTERM, SIGINT}) {
        TempFolder folder;
        // The digest returned here is looked for later in the devices' log lines, which shows that
        // the bytes arrived unchanged.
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
            // The client may exit before the device has logged its side of the end. Waiting here
            // keeps the signal below from arriving in the middle of a session.
            EXPECT_TRUE(devsim.WaitForText(address + ":" + port + ": connection closed", 5000))
                << devsim;
        }

        // Status 0 means the program caught the signal and ended by itself; a process killed by
        // the signal would not report 0.
        EXPECT_EQ(devsim.Stop(signal, 5000), 0) << devsim;
        // Taken after Stop, so that the lines written during shutdown are in it.
        const std::string log = devsim.Err();
        EXPECT_NE(log.find("stopping"), std::string::npos) << devsim;
        // The {} is a default directory_iterator, which is the end iterator, and the predicate
        // accepts any entry, so this counts the entries of the store: one for each of the three
        // uploads.
        EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(folder.Path() / "got"), {},
                                [](const auto&) { return true; }),
                  3);
        const std::string logged = "image complete: 20000 bytes, sha256 " + digest;
        size_t count = 0;
        // Counts the occurrences by searching again one character past the last hit. The three
        // devices took the same image, so the same text has to appear three times.
        for (size_t at = log.find(logged); at != std::string::npos; at = log.find(logged, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 3u) << devsim;
    }
}

// One process standing for a mixed rack: the options set every device, and a --behaviour
// changes one device by the items it names, leaving the rest of its behaviour as the options
// made it.
TEST(DevsimProgram, EachDeviceHasItsOwnBehaviour) {
    TempFolder folder;
    folder.WriteFile("fw.bin", 20000);
    BackgroundChild devsim(kDevsim, {"--address", "127.0.0.2", "--devices", "4", "--port", "0",
                                     "--no-discovery", "--reject", "9", "--behaviour",
                                     "127.0.0.3=reject:3", "--behaviour", "127.0.0.4=close",
                                     "--behaviour", "127.0.0.5=reject:4,wrong-magic"});
    ASSERT_TRUE(devsim.WaitForText("ready\n", 10000)) << devsim;

    // The last row is the subtle one: the status 4 still appears in the JSON, yet the reply with
    // the wrong magic makes the outcome "failed" with exit status 1, not "device_failed" with 5.
    const struct {
        const char* address;
        int exitStatus;
        const char* outcome;
        const char* status; // in the JSON object, or null when no verdict came
    } devices[] = {
        {"127.0.0.2", 5, R"("outcome":"device_failed")", R"("status":9,)"},
        {"127.0.0.3", 5, R"("outcome":"device_failed")", R"("status":3,)"},
        {"127.0.0.4", 1, R"("outcome":"failed")", nullptr},
        {"127.0.0.5", 1, R"("outcome":"failed")", R"("status":4,)"},
    };
    for (const auto& device : devices) {
        const std::string address = device.address;
        const std::string port = ListeningPort(devsim.Err(), address);
        ASSERT_FALSE(port.empty()) << devsim;
        const ChildResult upgrade =
            RunChild(kCli, {"upgrade", "--json", "--port", port, address, folder.PathOf("fw.bin")});
        SCOPED_TRACE(upgrade);
        EXPECT_EQ(upgrade.exitStatus, device.exitStatus) << address;
        EXPECT_NE(upgrade.out.find(device.outcome), std::string::npos) << address;
        EXPECT_EQ(upgrade.out.find(device.status ? device.status : R"("status":)") !=
                      std::string::npos,
                  device.status != nullptr)
            << address;
        EXPECT_TRUE(devsim.WaitForText(address + ":" + port + ": connection closed", 5000))
            << devsim;
    }
    // A Windows process gets no signal: it is ended from outside.
    const int stopped = devsim.Stop(SIGTERM, 5000);
    if (HasPosixProcesses()) {
        EXPECT_EQ(stopped, 0) << devsim;
    }

    // Every line but the bare "ready" begins with the local time, and every line but the
    // program's own two names the device it is about.
    std::istringstream log(devsim.Err());
    const std::regex timedLine("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                               "(stopping|devsim 127\\.0\\.0\\.[2-5]:[0-9]+: .+)");
    for (std::string line; std::getline(log, line);) {
        EXPECT_TRUE(line == "ready" || std::regex_match(line, timedLine)) << line;
    }
}

// The devices of one process count their connections together: a tool's bound on parallel
// transfers shows in any device's log.
TEST(DevsimProgram, LogsTheConnectionsOpenAcrossAllDevices) {
    BackgroundChild devsim(
        kDevsim, {"--address", "127.0.0.2", "--devices", "3", "--port", "0", "--no-discovery"});
    ASSERT_TRUE(devsim.WaitForText("ready\n", 10000)) << devsim;
    std::vector<Socket> connections;
    // Connects to the first and the last device, so a count kept per device would stay at 1 and
    // fail the check for 2 below.
    for (const char* address : {"127.0.0.2", "127.0.0.4"}) {
        const std::string port = ListeningPort(devsim.Err(), address);
        ASSERT_FALSE(port.empty()) << devsim;
        const Socket s =
            ConnectTimeout(address, static_cast<uint16_t>(std::stoi(port)), kUpgradeConnectMs)
                .socket;
        ASSERT_NE(s, kNoSocket) << address;
        connections.push_back(s);
        // The first connection must be logged before the second is opened, so that the second is
        // the one that raises the count to 2.
        EXPECT_TRUE(devsim.WaitForText(
            std::string(address) + ":" + port + ": connection from 127.0.0.1:", 5000))
            << devsim;
    }
    EXPECT_TRUE(devsim.WaitForText("(connections open: 2, at most: 2)", 5000)) << devsim;
    // Closed only after the count has been seen; an earlier close could bring the number of open
    // connections back down before the second was counted.
    for (const Socket s : connections) {
        closesocket(s);
    }
    const int stopped = devsim.Stop(SIGTERM, 5000);
    if (HasPosixProcesses()) {
        EXPECT_EQ(stopped, 0) << devsim;
    }
}

TEST(DevsimProgram, BadOptionsAreUsageErrors) {
    const struct {
        std::vector<std::string> arguments;
        // The message without the program's name in front and the help hint behind, which the loop
        // adds.
        const char* line;
    } cases[] = {
        {{"--port", "65536"}, "--port: '65536' is not a whole number from 0 to 65535"},
        {{"--port"}, "--port: 1 required P missing"},
        {{"--devices", "0"}, "--devices: '0' is not a whole number from 1 to 1024"},
        {{"--devices", " 2"}, "--devices: ' 2' is not a whole number from 1 to 1024"},
        {{"--reject", "0"}, "--reject: '0' is not a whole number from 1 to 4294967295"},
        {{"--address", "nowhere"}, "--address: 'nowhere' is not a dotted IPv4 address"},
        {{"--address", "127.0.0.010"}, "--address: '127.0.0.010' is not a dotted IPv4 address"},
        {{"--read-rate", "fast"}, "--read-rate: 'fast' is not a whole number from 1 to 2147483647"},
        {{"--store", ""}, "--store: the value is empty"},
        {{"--frobnicate"}, "The following argument was not expected: --frobnicate"},
        {{"--behaviour", "127.0.0.1"}, "--behaviour: '127.0.0.1' is not ADDRESS=ITEM[,ITEM...]"},
        {{"--behaviour", "127.0.0.1="}, "--behaviour: '127.0.0.1=' is not ADDRESS=ITEM[,ITEM...]"},
        {{"--behaviour", "box=close"},
         "--behaviour: 'box=close': 'box' is not a dotted IPv4 address"},
        {{"--behaviour", "127.1=close"},
         "--behaviour: '127.1=close': '127.1' is not a dotted IPv4 address"},
        {{"--behaviour", "127.0.0.1=close,fast"},
         "--behaviour: '127.0.0.1=close,fast': 'fast' is not a boot behaviour"},
        {{"--behaviour", "127.0.0.1=close,"},
         "--behaviour: '127.0.0.1=close,': '' is not a boot behaviour"},
        {{"--behaviour", "127.0.0.1=--close"},
         "--behaviour: '127.0.0.1=--close': '--close' is not a boot behaviour"},
        {{"--behaviour", "127.0.0.1=close:1"},
         "--behaviour: '127.0.0.1=close:1': close takes no value"},
        {{"--behaviour", "127.0.0.1=reply-delay"},
         "--behaviour: '127.0.0.1=reply-delay': reply-delay needs a value, as in reply-delay:MS"},
        {{"--behaviour", "127.0.0.1=reject:0"},
         "--behaviour: '127.0.0.1=reject:0': reject: '0' is not a whole number from 1 to "
         "4294967295"},
        {{"--behaviour", "127.0.0.1=read-rate: 5"},
         "--behaviour: '127.0.0.1=read-rate: 5': read-rate: ' 5' is not a whole number from 1 to "
         "2147483647"},
        {{"--address", "127.0.0.2", "--devices", "3", "--behaviour", "127.0.0.5=close"},
         "--behaviour: '127.0.0.5=close': 127.0.0.5 is not one of the simulated devices "
         "(127.0.0.2 to 127.0.0.4)"},
        {{"--behaviour", "127.0.0.2=close"},
         "--behaviour: '127.0.0.2=close': 127.0.0.2 is not one of the simulated devices "
         "(127.0.0.1)"},
        {{"--devices", "2", "--behaviour", "127.0.0.2=close", "--behaviour", "127.0.0.2=no-reply"},
         "--behaviour: '127.0.0.2=no-reply': 127.0.0.2 has a --behaviour already"},
        {{"--behaviour"}, "--behaviour: 1 required ADDRESS=ITEM[,ITEM...] missing"},
    };
    for (const auto& c : cases) {
        const ChildResult result = RunChild(kDevsim, c.arguments);
        SCOPED_TRACE(result);
        EXPECT_EQ(result.exitStatus, 2) << c.line;
        // Compares the whole of stderr, so a second message or a changed hint fails as well.
        EXPECT_EQ(result.err, "quarix-devsim: " + std::string(c.line) +
                                  "\nRun with --help for more information.\n");
    }
}

TEST(DevsimProgram, HelpListsEveryOptionWithItsDefault) {
    const ChildResult help = RunChild(kDevsim, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    const struct {
        const char* name;
        const char* description; // where the line ends
    } lines[] = {
        {"  --address A  ", "(default 127.0.0.1)"},
        {"  --port P  ", "(default 9500)"},
        {"  --devices N  ", "(default 1)"},
        {"  --reply-delay MS  ", "(default 0)"},
        {"  --stall-after BYTES  ", "(default -1)"},
        {"  --wrong-magic  ", "wrong magic"},
        {"  --behaviour ADDRESS=ITEM[,ITEM...] ...", ""},
        {"  --answer KIND  ", "(default normal)"},
        {"  --no-discovery  ", "requests"},
        {"  --restart-seconds S  ", "(default 0)"},
        {"  --no-return  ", ""},
        {"  --version  ", ""},
    };
    for (const auto& line : lines) {
        // The newline in front ties the name to the start of a line, so a mention of the option
        // inside another description does not count.
        const size_t at = help.out.find(std::string("\n") + line.name);
        ASSERT_NE(at, std::string::npos) << line.name << "\n" << help.out;
        const size_t end = help.out.find('\n', at + 1);
        const std::string description = line.description;
        // Takes as many characters before the line's end as the description has: for "(default 1)"
        // the last 11. An empty description compares two empty strings, so such a row checks just
        // the option's name.
        EXPECT_EQ(help.out.substr(end - description.size(), description.size()), description)
            << line.name << "\n"
            << help.out;
    }
}

TEST(DevsimProgram, VersionNamesTheProgramAndExits0) {
    const ChildResult version = RunChild(kDevsim, {"--version"});
    EXPECT_EQ(version.exitStatus, 0) << version;
    // regex_match has to cover all of stdout, so the version line must be the only output.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("quarix-devsim [0-9.]+\n"))) << version;
    EXPECT_EQ(version.err, "");
}

} // namespace
