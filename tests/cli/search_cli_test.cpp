// quarix-cli search and interfaces, and quarix-devsim's discovery options, end to end on
// 127.0.0.x as a technician's script would use them.
#include "net/multicast.h"
#include "net/socket_api.h"
#include "net/socket_utils.h"
#include "protocol/discovery.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wine.h"
#include "tools/devsim/discovery_responder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The words of a command line that needs no quoting.
std::vector<std::string> Words(const std::string& line) {
    // The stream iterators cut at whitespace alone and know nothing of quotes or backslashes, so a
    // path with a space in it would arrive as two arguments. An empty line gives no words.
    std::istringstream words(line);
    return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

ChildResult Cli(const std::string& arguments) {
    return RunChild(QUARIX_CLI, Words(arguments));
}

// The fixture owns the devices that answer, while the program under test runs as a child process,
// so a search really crosses the loopback sockets.
class DiscoveryCli : public ::testing::Test {
protected:
    void TearDown() override { m_devices.clear(); }

    // The port is the number the device reports, not one this test connects to, so it may lie
    // outside the 16-bit range. With text set, the reply carries that text in place of the
    // address. A failed ASSERT here leaves this helper alone: the test is marked failed but runs
    // on.
    void AddDevice(const std::string& address, int32_t port, int delayMs,
                   std::optional<std::string> text = std::nullopt) {
        DiscoveryResponderOptions options;
        options.firstAddress = address;
        options.bootPorts = {port};
        options.answerDelayMs = delayMs;
        options.reportAddress = std::move(text);
        // The responder is held by pointer so that it stays where it is when the vector grows, and
        // it is stored before Start so that the fixture owns it even if starting fails.
        m_devices.push_back(std::make_unique<DiscoveryResponder>(options));
        ASSERT_TRUE(m_devices.back()->Start());
    }

private:
    std::vector<std::unique_ptr<DiscoveryResponder>> m_devices;
};

// Splits the text output into its rows of whitespace-separated fields.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
    // Splitting into fields keeps the tests free of column widths. A blank line becomes an empty
    // row, so a stray one still breaks a comparison.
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

// The delays of 250, 0 and 500 ms make the arrival order .3, .2, .4, which differs from both the
// address order and the order of creation. The quiet time of 750 ms is longer than the longest
// delay, so the last device is still heard. The port 70000 must be listed as reported, neither cut
// to 16 bits nor rejected.
TEST_F(DiscoveryCli, ListsRowsInArrivalOrder) {
    AddDevice("127.0.0.2", 9502, 250);
    AddDevice("127.0.0.3", 70000, 0);
    AddDevice("127.0.0.4", 9504, 500);
    const ChildResult run = Cli("search --quiet-ms 750 127.0.0.1");
    SCOPED_TRACE(run);
    EXPECT_EQ(0, run.exitStatus);
    // The heading "IP Address" splits into two fields, hence four in the first row against three
    // in the others.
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
    AddDevice("127.0.0.3", 9503, 0);
    const ChildResult run = Cli("search --json --quiet-ms 400 127.0.0.1");
    SCOPED_TRACE(run);
    EXPECT_EQ(0, run.exitStatus);
    // Comparing the raw text fixes what a parser would hide: the order of the members, the absence
    // of spaces and the single newline at the end.
    EXPECT_EQ("[{\"sequence\":1,\"address\":\"127.0.0.3\",\"port\":9503},"
              "{\"sequence\":2,\"address\":\"127.0.0.2\",\"port\":9502}]\n",
              run.out);
}

// A reply is text off the network: only a dotted IPv4 address is listed; any other text is
// named on stderr, made printable, and left out, also from the JSON.
TEST_F(DiscoveryCli, RepliesWithoutADottedAddressAreSkippedAndNamed) {
    // The leading zero in the last part is enough for refusal, although some parsers would read it
    // as octal or as 10.
    AddDevice("127.0.0.2", 9502, 0, "127.0.0.010");
    // The quotes must come through unchanged, while the escape character and the byte 0xff must
    // not reach a terminal.
    AddDevice("127.0.0.3", 9503, 100, "boot \"7\"\x1b[2J\xff");
    AddDevice("127.0.0.4", 9504, 200, "localhost");
    // The one good reply comes last, after three skipped ones, and is still expected as number 1:
    // a skipped reply uses up no sequence number.
    AddDevice("127.0.0.5", 9505, 300);
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        const ChildResult run =
            Cli(std::string("search --quiet-ms 600 ") + (json ? "--json " : "") + "127.0.0.1");
        SCOPED_TRACE(run);
        EXPECT_EQ(0, run.exitStatus);
        if (json) {
            EXPECT_EQ("[{\"sequence\":1,\"address\":\"127.0.0.5\",\"port\":9505}]\n", run.out);
        } else {
            const std::vector<std::vector<std::string>> expected = {
                {"Sequence", "IP", "Address", "Port"},
                {"1", "127.0.0.5", "9505"},
            };
            EXPECT_EQ(expected, Rows(run.out));
        }
        // The lines follow the delays of 0, 100 and 200 ms. The escape character and the byte 0xff
        // each turn into one question mark, so "\x1b[2J\xff" reads "?[2J?". The same text is
        // expected on stderr in both output forms.
        EXPECT_EQ(run.err,
                  "quarix-cli search: skipping the device that reported 127.0.0.010:9502: not a "
                  "dotted IPv4 address\n"
                  "quarix-cli search: skipping the device that reported boot \"7\"?[2J?:9503: not "
                  "a dotted IPv4 address\n"
                  "quarix-cli search: skipping the device that reported localhost:9504: not a "
                  "dotted IPv4 address\n");
    }
}

// The text form prints no heading when there are no rows and tells the user on stderr instead. The
// JSON form still prints an empty array, so a script can parse the output whatever was found.
TEST_F(DiscoveryCli, NoDeviceIsNoError) {
    const ChildResult text = Cli("search --quiet-ms 200 127.0.0.1");
    SCOPED_TRACE(text);
    EXPECT_EQ(0, text.exitStatus);
    EXPECT_EQ("", text.out);
    EXPECT_NE(std::string::npos, text.err.find("no device answered through 127.0.0.1"));
    const ChildResult json = Cli("search --json --quiet-ms 200 127.0.0.1");
    SCOPED_TRACE(json);
    EXPECT_EQ(0, json.exitStatus);
    EXPECT_EQ("[]\n", json.out);
}

TEST_F(DiscoveryCli, PortInUseExitsWithThree) {
    // The test itself holds the reply port on the interface that the search needs, and must keep
    // it until the child has ended.
    const Socket taken =
        OpenMulticastSocket("127.0.0.1", DISCOVERY_REPLY_PORT, inet_addr(DISCOVERY_GROUP), 0)
            .socket;
    ASSERT_NE(taken, kNoSocket);
    const ChildResult run = Cli("search --quiet-ms 200 127.0.0.1");
    SCOPED_TRACE(run);
    // Closed before the checks, since the child is done and the port is needed by other tests.
    closesocket(taken);
    EXPECT_EQ(3, run.exitStatus);
    EXPECT_NE(std::string::npos, run.err.find("127.0.0.1"));
    EXPECT_NE(std::string::npos, run.err.find("54361"));
    EXPECT_NE(std::string::npos, run.err.find("in use"));
}

// The cases cover a missing interface, a missing value, numbers with a sign or a unit, an unknown
// option and a surplus argument. They also cover interfaces not written as a full dotted address:
// a name, a leading zero, and the short form 127.1 that inet_addr would accept.
TEST_F(DiscoveryCli, UsageErrorsExitWithTwo) {
    for (const char* arguments :
         {"search", "search --quiet-ms", "search --quiet-ms -5 127.0.0.1",
          "search --quiet-ms 2s 127.0.0.1", "search --fast 127.0.0.1", "search 127.0.0.1 127.0.0.2",
          "search --quiet-ms +5 127.0.0.1", "search eth0", "search 127.0.0.01", "search 127.1",
          "interfaces extra"}) {
        const ChildResult run = Cli(arguments);
        SCOPED_TRACE(run);
        EXPECT_EQ(2, run.exitStatus) << arguments;
        EXPECT_EQ("", run.out) << arguments;
        EXPECT_NE(std::string::npos, run.err.find("Run with --help for more information.\n"))
            << arguments;
    }
}

TEST_F(DiscoveryCli, InterfacesListsLoopbackLast) {
    const ChildResult run = Cli("interfaces");
    SCOPED_TRACE(run);
    EXPECT_EQ(0, run.exitStatus);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ('\n', run.out.back());
    EXPECT_EQ("127.0.0.1\n", run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1));
}

TEST_F(DiscoveryCli, InterfacesAsJsonNameTheSameAddressesWithTheirNetworks) {
    const ChildResult text = Cli("interfaces");
    const ChildResult run = Cli("interfaces --json");
    SCOPED_TRACE(run);
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(run.out.size() - 1, run.out.find('\n')) << "one line";
    const nlohmann::json rows = nlohmann::json::parse(run.out);
    ASSERT_TRUE(rows.is_array());
    std::string addresses;
    for (const nlohmann::json& row : rows) {
        EXPECT_EQ(3u, row.size()) << row;
        // Rebuilds the text form from the JSON, so the comparison below covers the order as well
        // as the addresses. The fallback "?" turns a missing member into a mismatch instead of an
        // exception.
        addresses += row.value("address", "?") + "\n";
    }
    EXPECT_EQ(text.out, addresses);
    // Every case runs beside loopback, which is listed last.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(nlohmann::json({{"address", "127.0.0.1"}, {"netmask", "255.0.0.0"}, {"name", "lo"}}),
              rows.back());
}

// quarix-devsim as a demo runs it: several devices, each reporting its own boot port.
class DevsimProcess : public BackgroundChild {
public:
    explicit DevsimProcess(const std::string& arguments)
        : BackgroundChild(QUARIX_DEVSIM, Words(arguments)) {}
    // Runs also when an ASSERT leaves the test early, so the simulator does not live on and hold
    // its addresses.
    ~DevsimProcess() { Stop(SIGTERM, 5000); }
    // A search sent before this line appears could miss devices that are not yet listening.
    bool WaitReady() { return WaitForText("ready\n", 5000); }
};

TEST(DiscoveryDevsim, DevicesAnswerWithTheirBootPorts) {
    DevsimProcess devsim("--address 127.0.0.2 --devices 3 --port 9701 --answer-jitter 20");
    ASSERT_TRUE(devsim.WaitReady()) << devsim;
    // The jitter leaves the order of arrival open, so the addresses are compared as a multiset, in
    // which a doubled reply would still show.
    std::multiset<std::string> addresses;
    const int found = CollectDeviceReplies("127.0.0.1", 400, [&](const DeviceRecord& record) {
        EXPECT_EQ(9701, record.port);
        addresses.insert(record.address);
    });
    EXPECT_EQ(3, found);
    EXPECT_EQ((std::multiset<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.4"}), addresses);
    EXPECT_NE(std::string::npos, devsim.Err().find("request from 127.0.0.1:54361"));
}

TEST(DiscoveryDevsim, ReportedTextPortAndFaults) {
    if (RunsUnderWine()) {
        GTEST_SKIP() << "Wine hands group datagrams only to sockets bound to the wildcard "
                        "address; the search binds 127.0.0.1 as Winsock wants";
    }
    // This device reports a name and port 123 in place of its own address and 9702, and sends its
    // reply twice. The name is expected back as it is: the check for a dotted address belongs to
    // the search command, not to CollectDeviceReplies.
    DevsimProcess good("--address 127.0.0.2 --report-address dev.example --report-port 123 "
                       "--reply-to group --answer twice --port 9702");
    DevsimProcess bad("--address 127.0.0.3 --answer no-terminator --port 9703");
    ASSERT_TRUE(good.WaitReady()) << good;
    ASSERT_TRUE(bad.WaitReady()) << bad;
    std::vector<std::string> rows;
    // Both records come from the first device; the reply without a terminator yields none.
    EXPECT_EQ(2, CollectDeviceReplies("127.0.0.1", 400, [&](const DeviceRecord& record) {
                  rows.push_back(std::string(record.address) + ":" + std::to_string(record.port));
              }));
    EXPECT_EQ((std::vector<std::string>{"dev.example:123", "dev.example:123"}), rows);
}

// The addresses that answer one search through 127.0.0.1.
std::multiset<std::string> Answering() {
    std::multiset<std::string> addresses;
    CollectDeviceReplies("127.0.0.1", 400,
                         [&](const DeviceRecord& record) { addresses.insert(record.address); });
    return addresses;
}

// The time of day, in milliseconds, of the first log line that holds text; -1 when none does.
int64_t LoggedAt(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    // Goes back to the start of the line. On the first line rfind finds no newline, and npos + 1
    // wraps to 0.
    const size_t line = at == std::string::npos ? at : log.rfind('\n', at) + 1;
    int hours = 0, minutes = 0, seconds = 0, ms = 0;
    if (line == std::string::npos ||
        std::sscanf(log.c_str() + line, "%2d:%2d:%2d.%3d", &hours, &minutes, &seconds, &ms) != 4) {
        return -1;
    }
    // A line that starts 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

// After its success verdict a device restarts: neither its boot service nor its responder
// answers until it is back, and one that does not return never answers again.
TEST(DiscoveryDevsim, ARestartingDeviceAnswersNothingUntilItIsBack) {
    TempFolder folder;
    folder.WriteFile("fw.bin", 20000);
    // The three devices part ways after the upgrade: .2 comes back after 3 s, .3 stays away, and
    // .4 rejects the image with status 3 and so does not restart.
    DevsimProcess devsim("--address 127.0.0.2 --devices 3 --port 9704 --restart-seconds 3 "
                         "--behaviour 127.0.0.3=no-return --behaviour 127.0.0.4=reject:3");
    ASSERT_TRUE(devsim.WaitReady()) << devsim;
    EXPECT_EQ(Answering(), (std::multiset<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));

    const ChildResult upgrade =
        Cli("upgrade --port 9704 127.0.0.2 127.0.0.3 127.0.0.4 " + folder.PathOf("fw.bin"));
    // Taken once the upgrade has ended, by which time the restart may already be under way. The
    // wait measured from here can thus fall short of 3 s, and the bound below is 2500 ms.
    const auto verdicts = std::chrono::steady_clock::now();
    EXPECT_EQ(upgrade.exitStatus, 7) << upgrade;
    EXPECT_TRUE(devsim.WaitForText("127.0.0.2:9704: restarting for 3 s", 1000)) << devsim;
    EXPECT_TRUE(devsim.WaitForText("127.0.0.3:9704: restarting, and never answering again", 1000))
        << devsim;
    EXPECT_EQ(Answering(), std::multiset<std::string>{"127.0.0.4"});
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        EXPECT_EQ(ConnectTimeout(address, 9704, 300).failure, ConnectFailure::Refused) << address;
    }

    ASSERT_TRUE(devsim.WaitForText("127.0.0.2:9704: answering again", 6000)) << devsim;
    EXPECT_GE(std::chrono::steady_clock::now() - verdicts, std::chrono::milliseconds(2500));
    // The simulator's own log times leave out the delays of this test's polling, which allows the
    // narrow window of 2950 to 3500 ms. If neither line could be read, -1 minus -1 gives 0 and the
    // lower bound fails.
    const int64_t down = LoggedAt(devsim.Err(), "127.0.0.2:9704: answering again") -
                         LoggedAt(devsim.Err(), "127.0.0.2:9704: restarting");
    EXPECT_GE(down, 2950) << devsim;
    EXPECT_LT(down, 3500) << devsim;
    EXPECT_EQ(Answering(), (std::multiset<std::string>{"127.0.0.2", "127.0.0.4"}));
    // The returned device must take a whole upgrade again, not just answer a search.
    const ChildResult again = Cli("upgrade --port 9704 127.0.0.2 " + folder.PathOf("fw.bin"));
    EXPECT_EQ(again.exitStatus, 0) << again;
    EXPECT_EQ(ConnectTimeout("127.0.0.3", 9704, 300).failure, ConnectFailure::Refused);
    EXPECT_EQ(devsim.Err().find("127.0.0.3:9704: answering again"), std::string::npos) << devsim;
}

TEST(DiscoveryDevsim, BadDiscoveryOptionsAreUsageErrors) {
    for (const char* arguments :
         {"--answer sometimes", "--reply-to everyone", "--answer-delay -1", "--report-port 1x"}) {
        const ChildResult result = RunChild(QUARIX_DEVSIM, Words(arguments));
        EXPECT_EQ(2, result.exitStatus) << arguments << "\n" << result;
    }
}

} // namespace
